#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineLinks.h"

// The operation log on standard output: each line escaped so that it stays one output line,
// written at once so that a reader sees it when it happens. While standard output is full the log
// waits for its reader (the simulator stalls), unless a signal comes in or the program is ending:
// then it gives up and writes nothing more, so that nobody who stops reading can keep the
// program from ending.
class CStdoutLog final : public IOperationLog {
public:
    // `onFailure` runs once when standard output can no longer be written (its reader is gone).
    // `interruptFd` turns readable when a signal has come in (CSignalWatcher).
    CStdoutLog(std::function<void()> onFailure, int interruptFd);

    void AppendLog(std::string line) override;
    // Lines already written stay written; held lines are dropped.
    void ClearLog() override;

    // Keeps the lines that follow back until `Release`, so that something learnt later can be
    // written ahead of them.
    void Hold() { m_holding = true; }
    void Release();

    // Writes one line that is not a log line (the virtual port's path), held or not.
    void WriteLine(std::string_view text);

    // The program is ending: from now on a line is written only if standard output takes it
    // without waiting.
    void StopWaiting() { m_waiting = false; }

private:
    // Whether standard output can take bytes now, after waiting for its reader if need be.
    bool AwaitRoom() const;

    std::function<void()> m_onFailure;
    int m_interruptFd;
    bool m_waiting = true;
    bool m_failed = false;
    bool m_gaveUp = false;
    bool m_holding = false;
    std::vector<std::string> m_held;
};
