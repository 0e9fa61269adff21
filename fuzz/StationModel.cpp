/*
 * Keeps received bytes in one queue and cuts commands out of it: a command runs from the first
 * letter the current dialect knows to the next carriage return. `Receive` appends and calls
 * `Scan`, which passes the inclusive span `first`..`last` to `HandleP3` or `HandleP10`; these log
 * it, change `state`, reply and remove it. Incomplete commands stay queued for the next call.
 * Steps that look through or move queue bytes add to `m_work`, and scanning stops between commands
 * once the budget is passed.
 */
#include "StationModel.h"

#include <array>
#include <string_view>

namespace {

constexpr std::string_view kStamp = "12:00:05";  // the fixed clock of the rig
constexpr std::uint8_t kCarriageReturn = 13;
// The 8192-byte line buffer less the 17-byte prefix and the closing zero.
constexpr std::size_t kSpanPerLine = 8192 - 17 - 1;
// The 256-byte text buffer less its closing zero.
constexpr std::size_t kTextBytes = 255;

bool Digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// printf's %0<width>d: the sign counts toward the width; longer numbers are written in full.
std::string Padded(std::int32_t value, std::size_t width) {
    const bool negative = value < 0;
    // 64 bits, because the magnitude of -2147483648 does not fit in 32. Padded(-5, 3) has digits
    // "5" and `shown` 2, so one zero goes in and "-05" comes out.
    std::int64_t magnitude = value;
    magnitude = negative ? -magnitude : magnitude;
    std::string digits = std::to_string(magnitude);
    const std::size_t shown = digits.size() + (negative ? 1 : 0);
    if (shown < width) {
        digits.insert(0, width - shown, '0');
    }
    return negative ? "-" + digits : digits;
}

// Leading white space, one optional sign, digits; no digit gives 0; beyond 32 bits, the limit.
std::int32_t Convert(const std::vector<std::uint8_t>& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && Digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at each digit keeps long digit strings from overflowing. The cap is one above
        // the positive limit so that "-2147483648" still converts exactly; without a minus the
        // check below brings it down to 2147483647.
        if (value > 2147483648LL) {
            value = 2147483648LL;
        }
    }
    value = negative ? -value : value;
    if (value > 2147483647LL) {
        return 2147483647;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void CStationModel::Receive(const std::string& bytes, bool writesFail) {
    if (bytes.empty()) {
        return;
    }
    queue.insert(queue.end(), bytes.begin(), bytes.end());
    Scan(writesFail);
    // What the queue holds beyond its bound once the commands are handled goes, oldest first.
    if (!Exhausted() && queue.size() > m_queueBound) {
        const std::size_t excess = queue.size() - m_queueBound;
        LogRecv(0, excess - 1);
        Remove(0, excess - 1);
    }
}

void CStationModel::Scan(bool writesFail) {
    // The shortest command is a letter and a carriage return, so a single byte waits, whatever it
    // is. Each pass removes a command or returns, which ends the loop.
    while (queue.size() >= 2 && !Exhausted()) {
        const bool p3 = state.model >= 2;
        std::array<bool, 256> isLetter{};
        for (const char letter : p3 ? std::string_view("XSsWDHMFI") : "WLASsBDHOUFI") {
            isLetter[static_cast<std::uint8_t>(letter)] = true;
        }
        std::size_t first = 0;
        while (first < queue.size() && !isLetter[queue[first]]) {
            ++first;
        }
        m_work += first;
        if (first == queue.size()) {
            LogRecv(0, queue.size() - 1);
            queue.clear();
            return;
        }
        std::size_t last = first + 1;
        // Letters behind the first are part of the argument, even if they name commands
        // themselves: in P10, "WB5\r" is one W command, not a B.
        while (last < queue.size() && queue[last] != kCarriageReturn) {
            ++last;
        }
        m_work += last - first;
        if (last == queue.size()) {
            return;
        }
        if (p3) {
            // An X without its load line leaves the queue unchanged, so another pass would just
            // find the same command again.
            if (!HandleP3(first, last, writesFail)) {
                return;
            }
        } else {
            HandleP10(first, last, writesFail);
        }
    }
}

void CStationModel::HandleP10(std::size_t first, std::size_t last, bool writesFail) {
    // The log reads the span from the queue, so this must come before `Remove`; it also puts
    // "Recv" ahead of the "Send" of the answer.
    LogRecv(first, last);
    switch (queue[first]) {
        case 'W':
            SetLoad(Argument(first, last));
            break;
        case 'A':
            state.startLoad = Argument(first, last);
            break;
        case 'S':
        case 's':
            ApplyStartLoad(queue[first] == 'S');
            break;
        case 'F':
            state.actualPower = 0;
            state.setPower = 0;
            state.bpState = 0;
            state.ramping = false;
            break;
        case 'B':
            Reply("B" + Padded(state.actualPower, 3) + "\r", writesFail);
            break;
        case 'D':
            Reply("n" + Padded(state.cadence, 3) + "\r", writesFail);
            break;
        case 'H':
            Reply("H" + Padded(state.heartRate, 3) + "\r", writesFail);
            break;
        case 'O':
            Reply("O" + Padded(state.systolic, 3) + "\r", writesFail);
            break;
        case 'U':
            Reply("U" + Padded(state.diastolic, 3) + "\r", writesFail);
            break;
        case 'I':
            Reply(state.model == 1 ? "0900P10V243\r" : "V02.04.03\r", writesFail);
            break;
        default:  // "L"
            break;
    }
    Remove(first, last);
}

bool CStationModel::HandleP3(std::size_t first, std::size_t last, bool writesFail) {
    // Logged before it is known whether an X can be carried out, so a waiting X gives a new "Recv"
    // line at each scan that reaches it.
    LogRecv(first, last);
    std::size_t end = last;
    switch (queue[first]) {
        case 'X': {
            // The load line ends at the last CR behind the command's own that follows a digit,
            // and starts behind the last "X" ahead of that CR, else behind the command's CR.
            std::size_t valueEnd = 0;
            // Searching from the back lets the newest complete load win: in "X\rX50\rX120\r"
            // `last` is 1 and `valueEnd` 10, the value is 120 and everything up to 10 is removed,
            // the 50 unanswered.
            for (std::size_t k = queue.size() - 1; k > last; --k) {
                ++m_work;
                if (queue[k] == kCarriageReturn && Digit(queue[k - 1])) {
                    valueEnd = k;
                    break;
                }
            }
            if (valueEnd == 0) {
                return false;
            }
            // Without an "X" in between, the text starts behind the command's own carriage return:
            // "X\r120\r" also gives 120.
            std::size_t valueStart = last;
            for (std::size_t m = valueEnd - 1; m > last; --m) {
                ++m_work;
                if (queue[m] == 'X') {
                    valueStart = m;
                    break;
                }
            }
            const std::int32_t value = Argument(valueStart, valueEnd);
            SetLoad(value);
            Reply(Padded(value, 3) + "\r\n", writesFail);
            end = valueEnd;
            break;
        }
        case 'S':
        case 's':
            ApplyStartLoad(queue[first] == 'S');
            break;
        case 'F':
            state.actualPower = 0;
            state.setPower = 0;
            state.bpState = 0;
            state.ramping = false;
            break;
        case 'W':
            Reply(Padded(state.actualPower, 3) + "\r\n", writesFail);
            break;
        case 'D':
            Reply("n" + Padded(state.cadence, 3) + "\r", writesFail);
            break;
        case 'H':
            Reply("H" + Padded(state.heartRate, 3) + "\r", writesFail);
            break;
        case 'M':
            Reply("NR:" + Padded(state.cadence, 2) + ",SYST:" + Padded(state.systolic, 3) +
                      "mmHg,DIAST:" + Padded(state.diastolic, 3) +
                      "mmHg,Puls:" + Padded(state.heartRate, 3) + "/min\r",
                  writesFail);
            break;
        default:  // "I"
            Reply("0900P03V243\r", writesFail);
            break;
    }
    Remove(first, end);
    return true;
}

void CStationModel::ApplyStartLoad(bool click) {
    // Only a lower set power is raised: with a start load of 50, a set power of 25 puts 50 in both
    // fields, while 100 changes neither. The click is counted either way.
    if (state.setPower < state.startLoad) {
        state.actualPower = state.startLoad;
        state.setPower = state.startLoad;
    }
    clicks += click ? 1 : 0;
}

void CStationModel::SetLoad(std::int32_t load) {
    state.setPower = load;
    // A load of 120 puts the actual power at 25 at once, whatever it was; a load of 25 or less
    // leaves it alone. `ramping` is set in both cases.
    if (load > 25) {
        state.actualPower = 25;
    }
    state.ramping = true;
}

void CStationModel::Reply(const std::string& reply, bool writesFail) {
    // A failed write still gives a "Send" line, with 0 bytes, but no entry in `replies`.
    if (!writesFail) {
        replies.push_back(reply);
    }
    log.push_back(std::string(kStamp) + " - Send: " + reply + "(" +
                  std::to_string(writesFail ? 0 : reply.size()) + " bytes)");
}

// Received bytes stand for the characters of the same number, written as UTF-8; zero bytes are
// left out; a span too long for one line goes on in the next.
void CStationModel::LogRecv(std::size_t first, std::size_t last) {
    const std::string prefix = std::string(kStamp) + " - Recv: ";
    std::string line = prefix;
    std::size_t inLine = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const std::uint8_t byte = queue[i];
        if (byte == 0) {
            continue;
        }
        // Checked before a byte is added, so a span that fills a line exactly leaves no bare
        // prefix behind it. Only nonzero bytes count, each as one even where UTF-8 needs two.
        if (inLine == kSpanPerLine) {
            log.push_back(line);
            line = prefix;
            inLine = 0;
        }
        if (byte < 0x80) {
            line += static_cast<char>(byte);
        } else {
            line += static_cast<char>(0xC0 | (byte >> 6));
            line += static_cast<char>(0x80 | (byte & 0x3F));
        }
        ++inLine;
    }
    m_work += last + 1 - first;
    log.push_back(line);
}

// The text strictly between `after` and `end`, cut to what the text buffer holds, converted.
std::int32_t CStationModel::Argument(std::size_t after, std::size_t end) const {
    // Both bounds are left out, so `after` must be below `end`; neighbours give an empty text,
    // which converts to 0. For "W120\r" at the front of the queue they are 0 and 4.
    std::vector<std::uint8_t> text(queue.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                                   queue.begin() + static_cast<std::ptrdiff_t>(end));
    if (text.size() > kTextBytes) {
        text.resize(kTextBytes);
    }
    return Convert(text);
}

// Bytes ahead of the command stay where they are.
void CStationModel::Remove(std::size_t first, std::size_t last) {
    m_work += queue.size() - first;
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(first),
                queue.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}
