/*
 * Plays sine tones one after another on a worker thread. Beep puts a tone into a bounded queue and
 * wakes the worker; Work takes tones out in order and hands each to Play, which opens the device,
 * writes 16-bit mono samples and closes it again. The mutex guards the queue, the playing flag and
 * the count, and is released while Play runs, so that callers do not wait for the sound.
 */
#include "app/AlsaBeeper.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {
constexpr unsigned kRate = 48000;
constexpr unsigned kLatencyUs = 100000;
constexpr std::size_t kChunkFrames = kRate / 50;  // 20 ms: how soon a stop request is seen
constexpr std::size_t kMaxQueuedTones = 8;
// Peaks near 9830, well inside 16 bits, so the cast of a sample cannot overflow.
constexpr double kAmplitude = 0.3 * 32767;

void SwallowAlsaError(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;
}  // namespace

CAlsaBeeper::CAlsaBeeper(std::string device) : m_device(std::move(device)) {}

CAlsaBeeper::~CAlsaBeeper() {
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
}

void CAlsaBeeper::Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_tones.size() >= kMaxQueuedTones) {
            return;
        }
        m_tones.push_back({frequencyHz, durationMs});
    }
    // The first tone starts the player: a run that never sounds one pays for no thread.
    if (!m_worker.joinable()) {
        m_worker = std::jthread([this](const std::stop_token& stop) { Work(stop); });
    }
    m_changed.notify_all();
}

void CAlsaBeeper::WaitUntilIdle() {
    std::unique_lock lock(m_mutex);
    // A tone being played has already left the queue, so an empty queue alone does not mean
    // silence.
    m_changed.wait(lock, [this] { return m_tones.empty() && !m_playing; });
}

int CAlsaBeeper::PlayedTones() const {
    const std::lock_guard lock(m_mutex);
    return m_played;
}

void CAlsaBeeper::Work(const std::stop_token& stop) {
    // Without a sound card ALSA prints its complaints to standard error unless told otherwise.
    snd_lib_error_set_handler(&SwallowAlsaError);
    std::unique_lock lock(m_mutex);
    // Once a stop is requested, the wait returns whether tones remain. Leftovers are thus still
    // taken out, and Play gives each up before its first sample.
    while (m_changed.wait(lock, stop, [this] { return !m_tones.empty(); })) {
        const Tone tone = m_tones.front();
        m_tones.pop_front();
        m_playing = true;
        lock.unlock();
        const bool played = Play(tone, stop);
        lock.lock();
        m_playing = false;
        m_played += played ? 1 : 0;
        m_changed.notify_all();
    }
}

bool CAlsaBeeper::Play(const Tone& tone, const std::stop_token& stop) {
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        return false;
    }
    const PcmHandle pcm(raw);
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate,
                           1, kLatencyUs) < 0) {
        return false;
    }
    // For example, 250 ms is 12000 frames: twelve chunks of 960 and a last one of 480.
    const std::size_t frames = static_cast<std::size_t>(kRate) * tone.durationMs / 1000;
    const double phaseStep = 2 * std::numbers::pi * tone.frequencyHz / kRate;
    std::vector<std::int16_t> chunk(kChunkFrames);
    for (std::size_t done = 0; done < frames;) {
        if (stop.stop_requested()) {
            snd_pcm_drop(pcm.get());
            return false;
        }
        const std::size_t count = std::min(kChunkFrames, frames - done);
        for (std::size_t i = 0; i < count; ++i) {
            chunk[i] = static_cast<std::int16_t>(
                kAmplitude * std::sin(phaseStep * static_cast<double>(done + i)));
        }
        snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), chunk.data(), count);
        if (written < 0) {
            // A successful recovery returns 0, so `done` stays put and the same samples are
            // written again.
            written = snd_pcm_recover(pcm.get(), static_cast<int>(written), 1);
        }
        if (written < 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    snd_pcm_drain(pcm.get());
    return true;
}
