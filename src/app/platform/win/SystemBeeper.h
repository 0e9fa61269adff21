#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/EngineLinks.h"

// Plays tones through the system's Beep from a thread of its own, so that `Beep` returns at once.
// Where there is no sound, Beep fails and the tone is dropped.
class CSystemBeeper final : public IBeeper {
public:
    CSystemBeeper();
    ~CSystemBeeper() override;
    CSystemBeeper(const CSystemBeeper&) = delete;
    CSystemBeeper& operator=(const CSystemBeeper&) = delete;

    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

private:
    struct Tone {
        std::uint32_t frequencyHz;
        std::uint32_t durationMs;
    };

    void Work(const std::stop_token& stop);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Tone> m_tones;
    std::jthread m_worker;
};
