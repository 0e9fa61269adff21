/*
 * Answers one framed P3 command in the same order as its P10 counterpart: log, act or reply,
 * consume, tell the watcher. The exception is "X", whose load stands on a line of its own and may
 * not have arrived yet. The same letter can differ between dialects: "W" queries the actual load
 * here, but sets a load in P10.
 */
#include <cstdio>

#include "engine/Simulator.h"
#include "engine/dialects/DecimalConversion.h"
#include "engine/dialects/TextBuffer.h"

bool CSimulator::HandleP3Command(std::int32_t first, std::int32_t last) {
    LogReceived(first, last);
    const std::string stamp = TimeStamp();
    TextBuffer text{};
    const std::uint8_t letter = m_rxQueue[first];
    std::optional<std::int32_t> argument;
    std::int32_t end = last;
    switch (m_rxQueue[first]) {
        case 'X': {
            const std::optional<LoadLine> line = m_rxQueue.FindLoadLine(first, last);
            if (!line) {
                // Returning before Consume keeps the "X" queued, so the next scan meets it again
                // with more bytes behind it.
                return false;
            }
            CopyArgument(m_rxQueue.Bytes(), line->valueStart, line->valueEnd, text);
            const std::int32_t value = ParseDecimal(text.data());
            argument = value;
            SetLoad(value);
            // The reply echoes the requested load, not the actual one, which may still be ramping.
            std::snprintf(text.data(), text.size(), "%03d\r\n", value);
            SendReply(text.data(), stamp);
            // Consumption must reach past the letter to the end of the load, or its digits would
            // remain queued.
            end = line->valueEnd;
            break;
        }
        case 'W':
            std::snprintf(text.data(), text.size(), "%03d\r\n", m_nActualPower);
            SendReply(text.data(), stamp);
            break;
        case 'M':
            std::snprintf(text.data(), text.size(),
                          "NR:%02d,SYST:%03dmmHg,DIAST:%03dmmHg,Puls:%03d/min\r", m_nCadence,
                          m_nSystolic, m_nDiastolic, m_nHeartRate);
            SendReply(text.data(), stamp);
            break;
        case 'I':
            SendReply("0900P03V243\r", stamp);
            break;
        default:
            HandleSharedCommand(m_rxQueue[first], stamp);
            break;
    }
    m_rxQueue.Consume(first, end);
    TellWatch(letter, argument);
    return true;
}
