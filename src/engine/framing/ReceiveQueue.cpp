#include "engine/framing/ReceiveQueue.h"

#include <algorithm>

void CReceiveQueue::Append(const std::uint8_t* data, std::size_t count) {
    m_bytes.insert(m_bytes.end(), data, data + count);
}

void CReceiveQueue::CopyOut(std::int32_t first, std::int32_t count, char* out) const {
    const auto begin = m_bytes.begin() + first;
    std::copy(begin, begin + count, out);
}

void CReceiveQueue::Erase(std::int32_t first, std::int32_t last) {
    m_bytes.erase(m_bytes.begin() + first, m_bytes.begin() + last + 1);
}

void CReceiveQueue::EraseFront(std::int32_t count) {
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + count);
}

void CReceiveQueue::Clear() { std::deque<std::uint8_t>().swap(m_bytes); }
