/*
 * Answers one framed P10 command: the bytes are logged first, then the letter selects a state
 * change or a reply, and finally the command leaves the queue and the watcher is told. Letters not
 * handled here go to the commands shared with the other dialect. This handler never waits for more
 * bytes.
 */
#include <cstdio>

#include "engine/Simulator.h"
#include "engine/dialects/DecimalConversion.h"
#include "engine/dialects/TextBuffer.h"

bool CSimulator::HandleP10Command(std::int32_t first, std::int32_t last) {
    LogReceived(first, last);
    const std::string stamp = TimeStamp();
    TextBuffer text{};
    // Copied now because Consume removes the command before TellWatch needs its letter.
    const std::uint8_t letter = m_rxQueue[first];
    std::optional<std::int32_t> argument;
    switch (m_rxQueue[first]) {
        case 'W':
        case 'A':
        case 'L': {
            CopyArgument(m_rxQueue.Bytes(), first, last, text);
            const std::int32_t value = ParseDecimal(text.data());
            argument = value;
            // An "L" changes no state here; its number only reaches the watcher.
            if (m_rxQueue[first] == 'W') {
                SetLoad(value);
            } else if (m_rxQueue[first] == 'A') {
                m_nStartLoad = value;
            }
            break;
        }
        case 'B':
            // Three digits is a minimum width: 75 gives B075, while 1000 gives B1000.
            std::snprintf(text.data(), text.size(), "B%03d\r", m_nActualPower);
            SendReply(text.data(), stamp);
            break;
        case 'O':
            std::snprintf(text.data(), text.size(), "O%03d\r", m_nSystolic);
            SendReply(text.data(), stamp);
            break;
        case 'U':
            std::snprintf(text.data(), text.size(), "U%03d\r", m_nDiastolic);
            SendReply(text.data(), stamp);
            break;
        case 'I':
            if (m_nModel == 1) {
                SendReply("0900P10V243\r", stamp);
            } else {
                std::snprintf(text.data(), text.size(), "V%02d.%02d.%02d\r", 2, 4, 3);
                SendReply(text.data(), stamp);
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
