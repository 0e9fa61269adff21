#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// Bytes received from the port and not yet consumed; index 0 is the oldest.
class CReceiveQueue {
public:
    void Append(const std::uint8_t* data, std::size_t count);
    std::uint8_t operator[](std::int32_t index) const {
        return m_bytes[static_cast<std::size_t>(index)];
    }
    std::int32_t Size() const { return static_cast<std::int32_t>(m_bytes.size()); }
    bool Empty() const { return m_bytes.empty(); }
    // Copies `count` bytes from `first` on to `out`.
    void CopyOut(std::int32_t first, std::int32_t count, char* out) const;

    // Removes the bytes first..last, both included.
    void Erase(std::int32_t first, std::int32_t last);
    void EraseFront(std::int32_t count);
    // Removes everything and gives the storage back.
    void Clear();

private:
    std::deque<std::uint8_t> m_bytes;
};
