#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Bytes received from the port and not yet consumed; index 0 is the oldest. They are kept in one
// piece, so that a command's bytes are read where they lie.
class CReceiveQueue {
public:
    void Append(const std::uint8_t* data, std::size_t count);
    std::uint8_t operator[](std::int32_t index) const {
        return m_bytes[m_front + static_cast<std::size_t>(index)];
    }
    std::int32_t Size() const { return static_cast<std::int32_t>(m_bytes.size() - m_front); }
    bool Empty() const { return m_bytes.size() == m_front; }
    // The `count` bytes from `first` on; valid until the queue changes.
    std::string_view View(std::int32_t first, std::int32_t count) const;

    // Removes the bytes first..last, both included.
    void Erase(std::int32_t first, std::int32_t last);
    void EraseFront(std::int32_t count);
    // Removes everything and gives the storage back.
    void Clear();

private:
    std::vector<std::uint8_t> m_bytes;
    // Where the queue begins in `m_bytes`: the bytes before it are consumed.
    std::size_t m_front = 0;
};
