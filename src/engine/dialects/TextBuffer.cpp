/*
 * Takes the text of one command out of the receive queue as a C string.
 */
#include "engine/dialects/TextBuffer.h"

#include <algorithm>

#include "engine/framing/ReceiveQueue.h"

void CopyArgument(const CReceiveQueue& queue, std::int32_t start, std::int32_t end,
                  TextBuffer& buffer) {
    const std::int32_t length = std::min(end - start - 1, kArgumentBytes);
    for (std::int32_t i = 0; i < length; ++i) {
        buffer[static_cast<std::size_t>(i)] = static_cast<char>(queue[start + 1 + i]);
    }
    // When `end` equals `start` the length is -1; the zero then goes to index 0 and the text is
    // empty.
    buffer[static_cast<std::size_t>(std::max(length, 0))] = '\0';
}
