#include "app/StdinWords.h"

#include <utility>

#include "control/ControlSessions.h"

namespace {

constexpr std::size_t kLongestLine = CControlSessions::kMaxLineBytes;

std::string TooLong() { return "line longer than " + std::to_string(kLongestLine) + " bytes"; }

}  // namespace

void CStdinWords::Take(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n') {
            EndLine();
        } else if (!m_refusing) {
            m_pending.push_back(bytes[i]);
            // One byte past the limit may still be the CR of a CR LF.
            if (m_pending.size() > kLongestLine + 1) {
                Refuse();
            }
        }
    }
}

void CStdinWords::EndLine() {
    // This line was reported when it was refused, so its LF only ends the skipping.
    if (std::exchange(m_refusing, false)) {
        return;
    }
    std::string line = std::exchange(m_pending, {});
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // Reached by kLongestLine + 1 bytes without a CR at the end; longer lines were refused while
    // they were read.
    if (line.size() > kLongestLine) {
        emit lineRefused(TooLong());
        return;
    }
    EmitLine(line);
}

// As soon as the line is known to be too long, so that its rest is never kept.
void CStdinWords::Refuse() {
    m_pending.clear();
    m_refusing = true;
    emit lineRefused(TooLong());
}

void CStdinWords::EmitLine(const std::string& line) {
    constexpr std::string_view kBlank = " \t\r\v\f";
    const std::size_t begin = line.find_first_not_of(kBlank);
    if (begin == std::string::npos) {
        return;
    }
    const std::size_t end = line.find_last_not_of(kBlank);
    emit wordReceived(line.substr(begin, end - begin + 1));
}
