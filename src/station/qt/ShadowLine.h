#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/ForwardingLine.h"
#include "engine/EngineLinks.h"

// The port and the log of a simulator that runs in shadow beside a real ergometer: it opens,
// sets up and reads the station's line as usual, but every byte it reads is first handed to
// `heard` (on its way to the real ergometer), and its replies go to `answered` instead of the
// line. While `heard` is set, the line is read ahead of the simulator, as much at once as the
// simulator still takes in this notification, so that what the station sent is heard in one
// piece rather than in the simulator's reads of 256 bytes. Since its replies are never sent, the
// log takes no "Send" record of theirs; every record passes on, and the bytes of each command the
// simulator framed go to `framed` just before its record and to `commandLogged` just after it.
class CShadowLine final : public CForwardingLine, public IOperationLog {
public:
    using Bytes = std::function<void(std::string_view bytes)>;

    CShadowLine(CSerial& line, IOperationLog& log) : CForwardingLine(line), m_log(log) {}

    void SetHeard(Bytes heard) { m_heard = std::move(heard); }
    void SetAnswered(Bytes answered) { m_answered = std::move(answered); }
    void SetFramed(Bytes framed) { m_framed = std::move(framed); }
    void SetCommandLogged(Bytes commandLogged) { m_commandLogged = std::move(commandLogged); }

    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
              std::uint32_t timeout) override;
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void* overlapped,
               std::uint32_t timeout) override;

    void AppendLog(std::string line) override { m_log.AppendLog(std::move(line)); }
    void ClearLog() override { m_log.ClearLog(); }
    void Record(const LogRecord& record) override;
    bool TakesReplyLines() const override { return false; }

private:
    IOperationLog& m_log;
    Bytes m_heard;
    Bytes m_answered;
    Bytes m_framed;
    Bytes m_commandLogged;
    // Read from the line and heard, not yet taken by the simulator: `m_aheadAt` up to
    // `m_aheadEnd`.
    std::vector<char> m_ahead;
    std::size_t m_aheadAt = 0;
    std::size_t m_aheadEnd = 0;
    // What the simulator took in this notification; it ends with a read that finds nothing or
    // at the simulator's limit, so nothing read ahead is ever left for a notification that may
    // not come.
    std::uint32_t m_takenInNotification = 0;
};
