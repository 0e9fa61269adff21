#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/EngineLinks.h"

// Plays tones on an ALSA device from a thread of its own, so that `Beep` returns at once. Without
// a usable device the tones are dropped, and ALSA's messages never reach standard error.
class CAlsaBeeper final : public IBeeper {
public:
    explicit CAlsaBeeper(std::string device = "default");
    ~CAlsaBeeper() override;
    CAlsaBeeper(const CAlsaBeeper&) = delete;
    CAlsaBeeper& operator=(const CAlsaBeeper&) = delete;

    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override;

    // Blocks until every tone asked for so far has been played or dropped.
    void WaitUntilIdle();

    // Tones played to their end so far (not counting dropped ones).
    int PlayedTones() const;

private:
    struct Tone {
        std::uint32_t frequencyHz;
        std::uint32_t durationMs;
    };

    void Work(const std::stop_token& stop);
    bool Play(const Tone& tone, const std::stop_token& stop);

    const std::string m_device;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Tone> m_tones;
    bool m_playing = false;
    int m_played = 0;
    std::jthread m_worker;
};
