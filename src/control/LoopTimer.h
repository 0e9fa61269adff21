#pragma once

#include <cstdint>
#include <functional>

// Runs a task later on the owner's event loop, and tells a steady time in milliseconds: the clock
// of held replies and of the expectations' wall time.
class ILoopTimer {
public:
    virtual ~ILoopTimer() = default;
    virtual std::uint64_t NowMs() const = 0;
    virtual void RunAfter(std::uint32_t delayMs, std::function<void()> task) = 0;
};
