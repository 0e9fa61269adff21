#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "control/PacedLine.h"

// The platform's timer that wakes once at the microsecond asked for, on the event loop.
class IWireOneShot {
public:
    virtual ~IWireOneShot() = default;
    // Replaces a wake-up set before; a time due already wakes it at once.
    virtual void Arm(std::uint64_t inUs) = 0;
};

// Null when the system gives no such timer; `expired` runs at each wake-up.
std::unique_ptr<IWireOneShot> MakeWireOneShot(std::function<void()> expired);

// The wire's pace on the event loop: a steady clock of this process, and a timer that wakes at
// the microsecond asked for where the platform has one, else on the millisecond after it.
class CQtWireTimer final : public IWireTimer {
public:
    CQtWireTimer();
    CQtWireTimer(const CQtWireTimer&) = delete;
    CQtWireTimer& operator=(const CQtWireTimer&) = delete;

    std::uint64_t NowUs() const override;
    void WakeAt(std::uint64_t dueUs, std::function<void()> task) override;

private:
    void Fire();

    QElapsedTimer m_clock;
    std::unique_ptr<IWireOneShot> m_oneShot;
    QTimer m_fallback;
    std::function<void()> m_task;
};
