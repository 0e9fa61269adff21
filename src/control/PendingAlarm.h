#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "control/LoopTimer.h"

// One timer task at a time for the earliest of many deadlines, however many wait: a deadline at
// or after the one set adds none. A task left behind by an earlier deadline that came since
// still runs `due`, which then finds nothing due.
class CPendingAlarm {
public:
    CPendingAlarm(ILoopTimer& timer, std::function<void()> due)
        : m_timer(timer), m_due(std::move(due)) {}

    // `due` runs at `dueMs` of the timer's clock, or earlier.
    void ArmAt(std::uint64_t dueMs);

private:
    ILoopTimer& m_timer;
    std::function<void()> m_due;
    // When the task set last runs, while it has not.
    std::optional<std::uint64_t> m_alarmMs;
};
