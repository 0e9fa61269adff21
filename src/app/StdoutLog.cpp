#include "app/StdoutLog.h"

#include <cstdio>
#include <utility>

#include "app/LogEscape.h"

CStdoutLog::CStdoutLog(std::function<void()> onFailure) : m_onFailure(std::move(onFailure)) {}

void CStdoutLog::AppendLog(std::string line) {
    if (m_holding) {
        m_held.push_back(std::move(line));
    } else {
        WriteLine(line);
    }
}

void CStdoutLog::ClearLog() { m_held.clear(); }

void CStdoutLog::Release() {
    m_holding = false;
    for (const std::string& line : std::exchange(m_held, {})) {
        WriteLine(line);
    }
}

void CStdoutLog::WriteLine(std::string_view text) {
    if (m_failed) {
        return;
    }
    std::string out = EscapeLogLine(text);
    out.push_back('\n');
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        m_failed = true;
        m_onFailure();
    }
}
