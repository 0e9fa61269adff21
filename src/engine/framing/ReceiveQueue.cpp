#include "engine/framing/ReceiveQueue.h"

#include <algorithm>

void CReceiveQueue::Append(const std::uint8_t* data, std::size_t count) {
    // The consumed bytes go once they are as many as the queue's: each byte is moved at most once
    // on average.
    if (m_front > 0 && m_front >= m_bytes.size() - m_front) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_front));
        m_front = 0;
    }
    m_bytes.insert(m_bytes.end(), data, data + count);
}

std::string_view CReceiveQueue::View(std::int32_t first, std::int32_t count) const {
    return {reinterpret_cast<const char*>(m_bytes.data() + m_front + static_cast<std::size_t>(first)),
            static_cast<std::size_t>(count)};
}

void CReceiveQueue::Erase(std::int32_t first, std::int32_t last) {
    const auto begin = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_front);
    // The shorter side moves: a command behind a few bytes ahead of it costs those few.
    if (first < Size() - 1 - last) {
        std::copy_backward(begin, begin + first, begin + last + 1);
        m_front += static_cast<std::size_t>(last - first + 1);
    } else {
        m_bytes.erase(begin + first, begin + last + 1);
    }
}

void CReceiveQueue::EraseFront(std::int32_t count) {
    m_front += static_cast<std::size_t>(count);
    if (m_front == m_bytes.size()) {
        m_bytes.clear();
        m_front = 0;
    }
}

void CReceiveQueue::Clear() {
    std::vector<std::uint8_t>().swap(m_bytes);
    m_front = 0;
}
