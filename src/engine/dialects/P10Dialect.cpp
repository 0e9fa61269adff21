#include "engine/Simulator.h"
#include "engine/dialects/DecimalConversion.h"

bool CSimulator::HandleP10Command(std::int32_t first, std::int32_t last) {
    const std::uint8_t letter = m_rxQueue[first];
    std::optional<std::int32_t> argument;
    if (letter == 'W' || letter == 'A' || letter == 'L') {
        argument = ReadArgument(first, last);
    }
    const std::string stamp = TimeStamp();
    LogReceived(stamp, first, last, argument);
    switch (letter) {
        case 'W':
        case 'A':
        case 'L': {
            const std::int32_t value = *argument;
            if (m_rxQueue[first] == 'W') {
                SetLoad(value);
            } else if (m_rxQueue[first] == 'A') {
                m_nStartLoad = value;
            }
            break;
        }
        case 'B':
            SendReply(NumberReply("B", m_nActualPower, "\r"), stamp);
            break;
        case 'O':
            SendReply(NumberReply("O", m_nSystolic, "\r"), stamp);
            break;
        case 'U':
            SendReply(NumberReply("U", m_nDiastolic, "\r"), stamp);
            break;
        case 'I':
            if (m_nModel == 1) {
                SendReply("0900P10V243\r", stamp);
            } else {
                SendReply("V02.04.03\r", stamp);
            }
            break;
        default:
            HandleSharedCommand(m_rxQueue[first], stamp);
            break;
    }
    m_rxQueue.Consume(first, last);
    TellWatch(letter, argument);
    return true;
}
