#include "station/qt/Relay.h"

#include <algorithm>
#include <utility>

namespace {
// A character at 2400 baud takes 4 ms: a full line has room again within a few.
constexpr int kRetryMs = 5;
}  // namespace

CRelay::CRelay(Write write, Dropped dropped, QObject* parent)
    : QObject(parent), m_write(std::move(write)), m_dropped(std::move(dropped)) {
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &CRelay::WriteHeld);
}

void CRelay::Send(std::string_view bytes) {
    WriteHeld();
    if (Held() == 0) {
        bytes.remove_prefix(std::min(m_write(bytes), bytes.size()));
    }
    if (bytes.empty()) {
        return;
    }
    const std::size_t kept = std::min(bytes.size(), kMaxHeldBytes - Held());
    m_held.append(bytes.substr(0, kept));
    if (!m_retry.isActive()) {
        m_retry.start();
    }
    if (kept < bytes.size()) {
        m_dropped(bytes.size() - kept);
    }
}

void CRelay::WriteHeld() {
    if (Held() == 0) {
        return;
    }
    m_sent += std::min(m_write(std::string_view(m_held).substr(m_sent)), Held());
    if (Held() == 0) {
        m_retry.stop();
        // Gives the memory of a long wait back.
        std::string().swap(m_held);
        m_sent = 0;
    } else if (m_sent >= kMaxHeldBytes / 2) {
        m_held.erase(0, m_sent);
        m_sent = 0;
    }
}
