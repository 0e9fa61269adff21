// What both dialects do alike: the set-load rule, the start load, the reset, the cadence and
// heart-rate queries, and replying.
#include "engine/Serial.h"
#include "engine/Simulator.h"
#include "engine/TimeStamp.h"
#include "engine/dialects/DecimalConversion.h"
#include "engine/dialects/TextBuffer.h"

namespace {
constexpr std::int32_t kRampStartLoad = 25;
}  // namespace

std::string CSimulator::TimeStamp() const { return FormatTimeStamp(m_links.clock); }

std::int32_t CSimulator::ReadArgument(std::int32_t start, std::int32_t end) const {
    TextBuffer text{};
    CopyArgument(m_rxQueue.Bytes(), start, end, text);
    return ParseDecimal(text.data());
}

void CSimulator::TellWatch(std::uint8_t letter, std::optional<std::int32_t> argument) {
    if (m_watch != nullptr) {
        m_watch->CommandTaken(static_cast<char>(letter), argument);
    }
}

// A load above 25 restarts the climb from 25, even from a higher actual load: 100 goes 25, 50, 75,
// 100 over three ticks. Lower loads ramp from wherever the actual one stands.
void CSimulator::SetLoad(std::int32_t load) {
    m_nSetPower = load;
    if (load > kRampStartLoad) {
        m_nActualPower = kRampStartLoad;
    }
    m_bRamping = true;
}

void CSimulator::ApplyStartLoad(bool startMeasurement) {
    // The start load acts as a floor and skips the ramp: with 50 stored and 25 set, both loads
    // become 50 at once. A higher set load is left alone.
    if (m_nSetPower < m_nStartLoad) {
        m_nActualPower = m_nStartLoad;
        m_nSetPower = m_nStartLoad;
    }
    if (startMeasurement) {
        // Posted rather than called, so the measurement starts only after this command has been
        // consumed and reported.
        m_links.clicks.PostMeasureClick();
    }
}

void CSimulator::Reset() {
    m_nActualPower = 0;
    m_nSetPower = 0;
    // Idle state stops a running measurement; the start load, cadence and last readings are kept.
    m_nBpState = 0;
    m_bRamping = false;
}

void CSimulator::HandleSharedCommand(std::uint8_t letter, const std::string& stamp) {
    switch (letter) {
        case 'S':
            ApplyStartLoad(true);
            break;
        case 's':
            ApplyStartLoad(false);
            break;
        case 'F':
            Reset();
            break;
        case 'D':
            SendReply(NumberReply("n", m_nCadence, "\r"), stamp);
            break;
        case 'H':
            SendReply(NumberReply("H", m_nHeartRate, "\r"), stamp);
            break;
        default:
            break;
    }
}

void CSimulator::SendReply(const std::string& reply, const std::string& stamp) {
    std::uint32_t written = 0;
    m_links.serial.Write(reply.data(), static_cast<std::uint32_t>(reply.size()), &written, nullptr,
                         kSerialNoTimeout);
    if (!m_links.log.TakesReplyLines()) {
        return;
    }
    m_reply.stamp = stamp;
    m_reply.bytes = reply;
    m_reply.count = static_cast<std::int32_t>(written);
    m_links.log.Record(m_reply);
}
