#include "station/qt/Tap.h"

#include <array>
#include <utility>

#include "engine/ErgoModels.h"
#include "engine/Simulator.h"
#include "engine/TimeStamp.h"
#include "serial/PortConnection.h"

namespace {
// The ergometer's own number in its single-port lookup.
constexpr std::int32_t kDeviceNumber = 1;
// While a line fault is set it acts on each piece written to the station, and the piece's
// replies are logged ahead of its "Fault" lines: the pieces keep this size and that order.
constexpr std::uint32_t kFaultPieceSize = 256;
// Without a fault, as much as the station's side takes at once.
constexpr std::uint32_t kRelayPieceSize = 4096;
// The simulator answers while its command is handled, within a microsecond or so of the one
// before: in a burst the clock is read for one reply in this many, far finer than the
// milliseconds its reply times are counted in.
constexpr std::uint32_t kRepliesPerClockReading = 16;
// Longer than a USB serial adapter holds bytes back (16 ms) plus a character at 2400 baud.
constexpr int kQuietMs = 50;

std::int64_t MsBetween(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}
}  // namespace

CTap::CTap(IShadowStation& station, const QString& devicePath, QObject* parent)
    : QObject(parent),
      m_station(station),
      m_diff(station.Events(), m_clock),
      m_device(NumberedPort{devicePath, QString(), kDeviceNumber, false}),
      m_serial(m_device),
      m_toBike(
          [this](std::string_view bytes) -> std::size_t {
              if (!m_serial.IsOpen()) {
                  return bytes.size();
              }
              std::uint32_t written = 0;
              m_serial.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
              return written;
          },
          [this](std::size_t count) { LogNotRelayed(FaultKind::kNotRelayedToBike, count); }),
      m_toStation(
          [this](std::string_view bytes) -> std::size_t {
              CSerial& line = m_station.StationLine();
              // A fault takes the bytes as it would a reply: a muted one on purpose.
              const bool faulty = m_station.LineFaulty();
              // As on a pulled cable, what comes while the line is down is lost.
              if (!line.IsOpen() || m_station.StationHungUp()) {
                  return bytes.size();
              }
              std::uint32_t written = 0;
              line.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
              return faulty ? bytes.size() : written;
          },
          [this](std::size_t count) { LogNotRelayed(FaultKind::kNotRelayedToStation, count); }) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &CTap::LogWaitingReply);
    connect(&m_serial, &CKeskSerial::deviceLost, this, &CTap::OnDeviceLost);
    m_diff.TellTally(m_fidelity);
    m_station.CompareWithBike(m_fidelity);
    m_station.Shadow().SetHeard([this](std::string_view bytes) { OnStationBytes(bytes); });
    m_station.Shadow().SetFramed([this](std::string_view command) { OnCommand(command); });
    m_station.Shadow().SetAnswered([this](std::string_view reply) { OnSimulated(reply); });
}

bool CTap::Open(std::int32_t model, QString& error) {
    // `model` indexes the table without a range check, so the caller must pass a valid row.
    const ErgoModel& row = g_ergoModels[static_cast<std::size_t>(model)];
    // A new framer per opening keeps leftover bytes of an earlier session out of the first reply.
    // It is set before the port opens, so it is ready for the first device event.
    m_framer = CReplyFramer(row.dialect == DialectId::kP3);
    if (m_serial.Open(kDeviceNumber, [this](std::uint32_t word) { OnDeviceEvent(word); }) != 0) {
        error = m_serial.ErrorString();
        return false;
    }
    if (m_serial.Setup(row.baud, 8, kParityNone, kOneStopBit) != 0) {
        // The port is already open here, and a failed Open must not leave it so.
        m_serial.Close(0);
        error = QStringLiteral("the line settings do not take");
        return false;
    }
    // Lines without modem signals refuse DTR and RTS; that is no fault of the link.
    m_serial.Configure(kHandshakeOff);
    m_serial.Activate();
    return true;
}

void CTap::Close() {
    m_quiet.stop();
    // The waiting reply has to reach m_diff before Settle, or the last command would be settled
    // without it.
    LogWaitingReply();
    m_diff.Settle();
    if (m_serial.IsOpen()) {
        m_serial.Close(0);
    }
}

void CTap::OnStationBytes(std::string_view bytes) {
    // The station speaks again: whatever the ergometer said before is its whole reply.
    m_quiet.stop();
    LogWaitingReply();
    m_heardAt = std::chrono::steady_clock::now();
    m_simulatedSinceHeard = 0;
    m_toBike.Send(bytes);
}

void CTap::OnCommand(std::string_view command) {
    m_diff.Command(command);
    m_letter = command.empty() ? std::string() : std::string(1, command.front());
    m_commandAt = m_heardAt;
    m_bikeTimed = false;
    m_simulatorTimed = false;
}

void CTap::OnSimulated(std::string_view reply) {
    m_diff.Simulated(reply);
    if (!std::exchange(m_simulatorTimed, true)) {
        // The first reply after each read is timed afresh, so none is timed before its command.
        if (m_simulatedSinceHeard++ % kRepliesPerClockReading == 0) {
            m_simulatedAt = std::chrono::steady_clock::now();
        }
        m_fidelity.TrevanoTime(m_letter, MsBetween(m_commandAt, m_simulatedAt));
    }
}

void CTap::OnDeviceLost() {
    m_quiet.stop();
    LogWaitingReply();
    m_station.Events().AppendLog(std::string(kDeviceLostText));
    m_station.BikePortEvent("lost");
    emit deviceLost();
}

void CTap::LogNotRelayed(FaultKind side, std::size_t count) {
    const std::string stamp = FormatTimeStamp(m_clock);
    LogRecord record(RecordKind::kFault, stamp);
    record.fault = side;
    record.count = static_cast<std::int64_t>(count);
    record.asked = static_cast<std::int64_t>(CRelay::kMaxHeldBytes);
    m_station.Events().Record(record);
}

void CTap::OnDeviceEvent(std::uint32_t eventWord) {
    if ((eventWord & kSerialEventRxChar) == 0) {
        m_serial.ClearAllError();
        return;
    }
    // Without a fault nothing shows the pieces or when in them the log is written, so the station
    // gets its bytes first.
    const bool faulty = m_station.LineFaulty();
    const std::uint32_t pieceSize = faulty ? kFaultPieceSize : kRelayPieceSize;
    std::array<char, kRelayPieceSize> buffer{};
    std::uint32_t total = 0;
    std::uint32_t count = 0;
    // The port notifies again while bytes wait, so a chattering device cannot starve the rest.
    while (total < kReadLimitPerEvent) {
        m_serial.Read(buffer.data(), pieceSize, &count);
        if (count == 0) {
            break;
        }
        total += count;
        m_bytesAt = std::chrono::steady_clock::now();
        const std::string_view bytes(buffer.data(), count);
        if (!faulty) {
            m_toStation.Send(bytes);
        }
        if (m_diff.Asked()) {
            for (const std::string& reply : m_framer.Append(bytes)) {
                LogReply(reply, std::nullopt);
            }
        } else {
            LogUnasked(bytes);
        }
        if (faulty) {
            m_toStation.Send(bytes);
        }
    }
    if (m_framer.Pending()) {
        m_waitingReplyAt = m_station.Events().Stamp();
        m_quiet.start();
    } else {
        m_quiet.stop();
    }
}

void CTap::LogWaitingReply() {
    const std::string reply = m_framer.Flush();
    if (!reply.empty()) {
        LogReply(reply, m_waitingReplyAt);
    }
}

void CTap::LogReply(std::string_view reply, const std::optional<EventStamp>& at) {
    LogDeviceBytes(reply, at);
    m_diff.Device(reply);
    if (!std::exchange(m_bikeTimed, true)) {
        m_fidelity.BikeTime(m_letter, MsBetween(m_commandAt, m_bytesAt));
    }
}

void CTap::LogUnasked(std::string_view bytes) { LogDeviceBytes(bytes, std::nullopt); }

void CTap::LogDeviceBytes(std::string_view bytes, const std::optional<EventStamp>& at) {
    const std::string stamp = FormatTimeStamp(m_clock);
    LogRecord record(RecordKind::kDev, stamp, bytes);
    record.count = static_cast<std::int64_t>(bytes.size());
    if (at) {
        m_station.Events().RecordAt(record, *at);
    } else {
        m_station.Events().Record(record);
    }
}
