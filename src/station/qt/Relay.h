#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Bytes passed on one way through a line that may be full. What the line does not take at once
// waits, in order, and goes as the line takes it; the bytes that come meanwhile queue behind
// it. Past kMaxHeldBytes waiting, bytes are dropped, and told.
class CRelay final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxHeldBytes = std::size_t{64} * 1024;

    // Writes what it can of the bytes and returns how many it took.
    using Write = std::function<std::size_t(std::string_view bytes)>;
    // `count` bytes were dropped, kMaxHeldBytes waiting already.
    using Dropped = std::function<void(std::size_t count)>;

    CRelay(Write write, Dropped dropped, QObject* parent = nullptr);

    void Send(std::string_view bytes);
    std::size_t Held() const { return m_held.size() - m_sent; }

private:
    // Writes what waits, as much as the line takes.
    void WriteHeld();

    Write m_write;
    Dropped m_dropped;
    std::string m_held;
    std::size_t m_sent = 0;  // of m_held, already written
    // While bytes wait: the line says nothing when it has room again.
    QTimer m_retry;
};
