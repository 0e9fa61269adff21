#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "control/FaultyLine.h"

// A clock for held replies that moves only when told; tasks run when it passes their time.
class ManualTimer final : public ILoopTimer {
public:
    explicit ManualTimer(std::uint64_t startMs = 0) : now(startMs) {}
    std::uint64_t NowMs() const override { return now; }
    void RunAfter(std::uint32_t delayMs, std::function<void()> task) override {
        tasks.emplace(now + delayMs, std::move(task));
    }
    void Advance(std::uint64_t ms) {
        now += ms;
        while (!tasks.empty() && tasks.begin()->first <= now) {
            const std::function<void()> task = std::move(tasks.begin()->second);
            tasks.erase(tasks.begin());
            task();
        }
    }
    std::uint64_t now;
    std::multimap<std::uint64_t, std::function<void()>> tasks;  // by time due
};
