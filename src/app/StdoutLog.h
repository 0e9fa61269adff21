#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineLinks.h"

// The operation log on standard output: each line escaped so that it stays one output line,
// flushed at once so that a reader sees it when it happens.
class CStdoutLog final : public IOperationLog {
public:
    // `onFailure` runs once when standard output can no longer be written (its reader is gone).
    explicit CStdoutLog(std::function<void()> onFailure);

    void AppendLog(std::string line) override;
    // Lines already written stay written; held lines are dropped.
    void ClearLog() override;

    // Keeps the lines that follow back until `Release`, so that something learnt later can be
    // written ahead of them.
    void Hold() { m_holding = true; }
    void Release();

    // Writes one line that is not a log line (the virtual port's path), held or not.
    void WriteLine(std::string_view text);

private:
    std::function<void()> m_onFailure;
    bool m_failed = false;
    bool m_holding = false;
    std::vector<std::string> m_held;
};
