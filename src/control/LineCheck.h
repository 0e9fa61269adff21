#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "control/ForwardingLine.h"
#include "engine/EngineLinks.h"

// What the other side of a pseudo-terminal shows of a station's line: its speed and stop bits.
// Data bits and parity never show there (the kernel carries 8 bits without parity whatever the
// station asks for), so every such line reads as 8N.
struct SeenLine {
    std::int32_t baud = 0;
    bool twoStopBits = false;
    bool operator==(const SeenLine&) const = default;
};

// "2400 8N1"
std::string LineText(const SeenLine& line);

// How the station's line is held against the ergometer's.
enum class LineMode {
    kOff,     // not at all
    kCheck,   // a "Line" line each time the station's settings change
    kStrict,  // that, and bytes at other settings than the ergometer's are not understood
};

// "off", "check", "strict", and back; none for another word.
std::string_view LineModeWord(LineMode mode);
std::optional<LineMode> ParseLineMode(std::string_view word);

// The port as the engine sees it, with what can be seen of the station's side of the line. Out of
// off mode, each change of the station's settings to or from the ergometer's is a "Line" record. In
// strict mode, bytes that come while the station's settings differ from the ergometer's are
// logged as received and dropped, as the real bike would not understand them; in every mode the
// wrong-bytes handler hears of such bytes. Everything else goes straight to the port.
class CLineCheck final : public CForwardingLine {
public:
    CLineCheck(CSerial& port, IOperationLog& log, const IClock& clock);

    void SetMode(LineMode mode);
    LineMode Mode() const { return m_mode; }
    // Hears of every read that brought bytes at settings other than the ergometer's.
    void SetWrongBytesHandler(std::function<void(const SeenLine&, const SeenLine&)> wrong) {
        m_wrongBytes = std::move(wrong);
    }

    // The station opened or closed its side, and the settings it has there now.
    void StationOpened();
    void StationClosed();
    void StationLineSeen(const SeenLine& line);
    bool StationOpen() const { return m_stationOpen; }
    // None before the station has opened the port, and on a device.
    const std::optional<SeenLine>& StationLine() const { return m_station; }
    // The line the port was set up for: the ergometer's.
    const SeenLine& ErgometerLine() const { return m_ergometer; }

    long Open(std::int32_t port, SerialNotify notify) override;
    long Setup(std::int32_t baud, std::int32_t dataBits, std::int32_t parity,
               std::int32_t stopBits) override;
    long Close(std::uint32_t timeout) override;
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void* overlapped,
              std::uint32_t timeout) override;

private:
    bool Differs() const { return m_station && *m_station != m_ergometer; }
    // Tells the station's settings when they are not those told last.
    void Tell();
    void RecordLine(LineNote note, std::int64_t count = 0);

    IOperationLog& m_log;
    const IClock& m_clock;
    LineMode m_mode = LineMode::kOff;
    SeenLine m_ergometer;
    std::optional<SeenLine> m_station;
    bool m_stationOpen = false;
    // What the last "Line" line told; a station starts out as if it had the ergometer's.
    SeenLine m_told;
    std::function<void(const SeenLine&, const SeenLine&)> m_wrongBytes;
};
