#pragma once

#include <cstdint>
#include <string_view>

// How much has gone into a file and where its last whole line ends, so that a file that a failed
// write cut short can be cut back to whole lines: half a line is what no reader can take.
class CWrittenLines {
public:
    void Written(std::string_view bytes) {
        if (const std::size_t lineEnd = bytes.rfind('\n'); lineEnd != std::string_view::npos) {
            m_wholeLines = m_size + lineEnd + 1;
        }
        m_size += bytes.size();
    }
    // The file now ends with its last whole line.
    void CutToWholeLines() { m_size = m_wholeLines; }

    std::uint64_t Size() const { return m_size; }
    std::uint64_t WholeLines() const { return m_wholeLines; }
    // Bytes behind the last line end.
    std::uint64_t Partial() const { return m_size - m_wholeLines; }

private:
    std::uint64_t m_size = 0;
    std::uint64_t m_wholeLines = 0;
};
