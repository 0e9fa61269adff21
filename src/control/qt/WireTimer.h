#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "control/PacedLine.h"

// The wire's pace on the event loop: a steady clock of this process, and a precise timer that
// wakes on the millisecond at or after the time asked for.
class CQtWireTimer final : public IWireTimer {
public:
    CQtWireTimer();
    std::uint64_t NowUs() const override;
    void WakeAt(std::uint64_t dueUs, std::function<void()> task) override;

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::function<void()> m_task;
};
