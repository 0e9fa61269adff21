#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A plain reading of how the ergometer frames and answers the station's bytes, for comparing the
// engine with. It searches the whole queue from its front on every scan and keeps nothing between
// notifications but the queue itself: slow, and easy to check against the rules by eye.

// The members a command reads or writes. Before each notification the caller copies them from the
// engine; the values the simulation moves (cadence, heart rate, pressures, the actual load after
// a tick) are thus the engine's, while framing, dispatch, the effects of commands and every reply
// and log line are the model's own.
struct StationState {
    std::int32_t model = 0;
    std::int32_t setPower = 0;
    std::int32_t actualPower = 0;
    bool ramping = false;
    std::int32_t startLoad = 0;
    std::int32_t bpState = 0;
    std::int32_t systolic = 0;
    std::int32_t diastolic = 0;
    std::int32_t cadence = 0;
    std::int32_t heartRate = 0;
    bool operator==(const StationState&) const = default;
};

class CStationModel {
public:
    // `queueBound`: the most bytes the queue keeps after a notification; the oldest beyond it are
    // logged as received and dropped.
    // `workBudget`: after looking at this many bytes the model stops where it is and says so
    // (`Exhausted`); what it has given so far stays valid.
    CStationModel(std::size_t queueBound, std::uint64_t workBudget)
        : m_queueBound(queueBound), m_workBudget(workBudget) {}

    // One notification that brought `bytes` (none: nothing happens). `writesFail`: the port takes
    // no byte of a reply.
    void Receive(const std::string& bytes, bool writesFail);

    StationState state;
    std::vector<std::uint8_t> queue;
    std::vector<std::string> replies;  // those the port took, one per write
    std::vector<std::string> log;
    int clicks = 0;  // measurement clicks posted by "S"

    bool Exhausted() const { return m_work > m_workBudget; }

private:
    void Scan(bool writesFail);
    void HandleP10(std::size_t first, std::size_t last, bool writesFail);
    bool HandleP3(std::size_t first, std::size_t last, bool writesFail);
    void ApplyStartLoad(bool click);
    void SetLoad(std::int32_t load);
    void Reply(const std::string& reply, bool writesFail);
    void LogRecv(std::size_t first, std::size_t last);
    std::int32_t Argument(std::size_t after, std::size_t end) const;
    void Remove(std::size_t first, std::size_t last);

    std::size_t m_queueBound;
    std::uint64_t m_workBudget;
    std::uint64_t m_work = 0;  // bytes looked at so far
};
