#include "engine/Simulator.h"
#include "engine/dialects/DecimalConversion.h"

bool CSimulator::HandleP3Command(std::int32_t first, std::int32_t last) {
    const std::uint8_t letter = m_rxQueue[first];
    std::optional<LoadLine> line;
    std::optional<std::int32_t> argument;
    if (letter == 'X') {
        // Its argument is the value of the load line behind it, which may not have come yet.
        line = m_rxQueue.FindLoadLine(first, last);
        if (line) {
            argument = ReadArgument(line->valueStart, line->valueEnd);
        }
    }
    const std::string stamp = TimeStamp();
    LogReceived(stamp, first, last, argument);
    if (letter == 'X' && !line) {
        return false;
    }
    std::int32_t end = last;
    switch (letter) {
        case 'X': {
            const std::int32_t value = *argument;
            SetLoad(value);
            SendReply(NumberReply("", value, "\r\n"), stamp);
            end = line->valueEnd;
            break;
        }
        case 'W':
            SendReply(NumberReply("", m_nActualPower, "\r\n"), stamp);
            break;
        case 'M': {
            std::string reply = "NR:";
            AppendPadded(reply, m_nCadence, 2);
            reply += NumberReply(",SYST:", m_nSystolic, "mmHg");
            reply += NumberReply(",DIAST:", m_nDiastolic, "mmHg");
            reply += NumberReply(",Puls:", m_nHeartRate, "/min\r");
            SendReply(reply, stamp);
            break;
        }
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
