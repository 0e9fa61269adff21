#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>

#include "control/LoopTimer.h"

// Tasks wait on the event loop, behind one timer set for the earliest of them; time is a steady
// clock of this process.
class CQtLoopTimer final : public ILoopTimer {
public:
    CQtLoopTimer();
    std::uint64_t NowMs() const override;
    void RunAfter(std::uint32_t delayMs, std::function<void()> task) override;

private:
    void RunDue();
    void Arm();

    QElapsedTimer m_clock;
    QTimer m_timer;
    std::multimap<std::uint64_t, std::function<void()>> m_tasks;  // by time due
};
