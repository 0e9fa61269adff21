#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/EngineLinks.h"
#include "engine/RiderPins.h"
#include "engine/framing/CommandFramer.h"
#include "engine/rider/PhysioRider.h"

// Counts the simulation ticks of this process; decides which ticks renew the heart rate.
extern std::int32_t g_nTick;

// One notification reads at most this much; the port notifies again while more waits.
inline constexpr std::uint32_t kReadLimitPerEvent = kRxQueueLimit;

inline constexpr std::int32_t kNoValue = 999;

// The simulated ergometer and rider: state, receive queue, framing, both dialects, the tick and
// the operator actions. It reaches the outside only through the links its owner passes in.
class CSimulator {
public:
    explicit CSimulator(const EngineLinks& links);

    // Port notification with the component's event word; returns the number of bytes read.
    std::uint32_t OnSerialEvent(std::uint32_t eventWord);
    void ScanCommands();
    // The bytes first..last as received at `stamp`; a command's (first >= 0) with the number its
    // dialect read behind the letter. The command's reply carries the same stamp.
    void LogReceived(const std::string& stamp, std::int32_t first, std::int32_t last,
                     std::optional<std::int32_t> argument = std::nullopt);
    // Each answers the command at first..last; false while it waits for bytes still to come.
    bool HandleP10Command(std::int32_t first, std::int32_t last);
    bool HandleP3Command(std::int32_t first, std::int32_t last);
    void SendReply(const std::string& reply, const std::string& stamp);
    // `watch` (or nobody, with null) hears of every command from now on.
    void WatchCommands(ICommandWatch* watch) { m_watch = watch; }

    // One simulation tick; the owner shows the values afterwards.
    void OnTimer();
    // The measurement button.
    void OnBnClickedMeasureBp();
    // The rider toggle; `m_bMounted` already holds the toggle's new state.
    void OnBnClickedMount();
    // Caption of the rider toggle for the current `m_bMounted`.
    std::string_view MountCaption() const;

    // Pinned values show at once; unpinning brings back what the simulator's own course holds.
    void PinHeartRate(std::optional<std::int32_t> bpm);
    void PinCadence(std::optional<std::int32_t> perMinute);
    void PinBloodPressure(BpPin pin, std::int32_t systolic = 0, std::int32_t diastolic = 0);
    const RiderPins& Pins() const { return m_pins; }

    // The rider: uniform draws whatever the load (none), or a physiological rider who starts at
    // rest. Pins hide either the same way.
    void UseRider(const std::optional<PhysioProfile>& physio);
    const std::optional<CPhysioRider>& PhysioRider() const { return m_physio; }

    // State; read and written directly by the owner's data exchange.
    std::int32_t m_nModel = 0;
    std::int32_t m_nSetPower = 0;
    std::int32_t m_nActualPower = 0;
    bool m_bRamping = false;
    std::int32_t m_nStartLoad = 0;
    std::int32_t m_nBpState = 0;
    std::int32_t m_nBpPeak = 0;
    std::int32_t m_nBpStep = 0;
    std::int32_t m_nCuffPressure = 0;
    std::int32_t m_nSystolic = kNoValue;
    std::int32_t m_nDiastolic = kNoValue;
    std::int32_t m_nCadence = 0;
    std::int32_t m_nHeartRate = 0;
    bool m_bMounted = false;

    // The receive queue and its framing.
    CCommandFramer m_rxQueue;

private:
    std::string TimeStamp() const;
    void ApplyStartLoad(bool startMeasurement);
    void SetLoad(std::int32_t load);
    void Reset();
    // The commands both dialects share: "S", "s", "F", "D" and "H".
    void HandleSharedCommand(std::uint8_t letter, const std::string& stamp);
    void DropOverflow();
    void RunBloodPressureCycle();
    void ApplyBloodPressurePin();
    void TellWatch(std::uint8_t letter, std::optional<std::int32_t> argument);
    // The number the bytes after `start` up to `end` of the queue hold, as the dialects read it;
    // apart, so that only the commands that carry one pay for its text.
    std::int32_t ReadArgument(std::int32_t start, std::int32_t end) const;

    EngineLinks m_links;
    ICommandWatch* m_watch = nullptr;

    RiderPins m_pins;
    std::optional<CPhysioRider> m_physio;
    // The simulator's own heart rate and cadence while a pin hides them.
    std::int32_t m_nRiderHeartRate = 0;
    std::int32_t m_nRiderCadence = 0;
    // The bytes of the "Recv" record being made, kept for the next.
    std::string m_recvBytes;
    // The records of received bytes and of replies, made once: they are large, each command makes
    // one or two, and every field their kind does not use keeps its default.
    LogRecord m_received{RecordKind::kRecv, {}};
    LogRecord m_reply{RecordKind::kSend, {}};
};
