/*
 * Asks for a high-resolution timer first and falls back to an ordinary auto-reset one when that
 * cannot be made.
 */
#include "control/qt/platform/win/WaitableTimer.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

HANDLE CreateFineWaitableTimer() {
    const HANDLE timer = ::CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return timer != nullptr ? timer : ::CreateWaitableTimerW(nullptr, FALSE, nullptr);
}
