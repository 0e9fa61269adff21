#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "control/PacedLine.h"

// The wire's pace on the event loop: a steady clock of this process, and a timer that wakes at
// the microsecond asked for where the platform has one, else on the millisecond after it.
class CQtWireTimer final : public IWireTimer {
public:
    CQtWireTimer();
    ~CQtWireTimer() override;
    CQtWireTimer(const CQtWireTimer&) = delete;
    CQtWireTimer& operator=(const CQtWireTimer&) = delete;

    std::uint64_t NowUs() const override;
    void WakeAt(std::uint64_t dueUs, std::function<void()> task) override;

private:
    class OneShot;
    void ArmOneShot(std::uint64_t inUs);
    void Fire();

    QElapsedTimer m_clock;
    std::unique_ptr<OneShot> m_oneShot;
    QTimer m_fallback;
    std::function<void()> m_task;
};
