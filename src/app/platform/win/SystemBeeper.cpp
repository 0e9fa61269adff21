#include "app/platform/win/SystemBeeper.h"

#include <windows.h>

namespace {
// Tones asked for faster than they play are dropped beyond this many.
constexpr std::size_t kMostWaiting = 8;
// The range Beep takes.
constexpr std::uint32_t kLowestHz = 37;
constexpr std::uint32_t kHighestHz = 32767;
}  // namespace

CSystemBeeper::CSystemBeeper() : m_worker([this](const std::stop_token& stop) { Work(stop); }) {}

CSystemBeeper::~CSystemBeeper() {
    m_worker.request_stop();
    m_changed.notify_all();
}

void CSystemBeeper::Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_tones.size() >= kMostWaiting) {
            return;
        }
        m_tones.push_back({frequencyHz, durationMs});
    }
    m_changed.notify_one();
}

void CSystemBeeper::Work(const std::stop_token& stop) {
    std::unique_lock lock(m_mutex);
    while (m_changed.wait(lock, stop, [this] { return !m_tones.empty(); })) {
        const Tone tone = m_tones.front();
        m_tones.pop_front();
        lock.unlock();
        if (tone.frequencyHz >= kLowestHz && tone.frequencyHz <= kHighestHz) {
            ::Beep(tone.frequencyHz, tone.durationMs);
        }
        lock.lock();
    }
}
