/*
 * Finds the value that follows a P3 "X" command, taking the newest complete one when several have
 * queued up.
 */
#include "engine/framing/LoadLine.h"

#include <algorithm>

#include "engine/CharClass.h"
#include "engine/framing/CommandAlphabet.h"
#include "engine/framing/ReceiveQueue.h"

std::optional<LoadLine> FindLoadLine(const CReceiveQueue& queue, std::int32_t last,
                                     std::int32_t searchedTo) {
    // Starting behind `last` also keeps `queue[k - 1]` inside the queue.
    const std::int32_t lowest = std::max(last + 1, searchedTo);
    std::int32_t valueEnd = -1;
    for (std::int32_t k = queue.Size() - 1; k >= lowest; --k) {
        if (queue[k] == kCR && IsDigit(queue[k - 1])) {
            valueEnd = k;
            break;
        }
    }
    if (valueEnd < 0) {
        return std::nullopt;
    }
    // Without a later "X" the value starts behind the command's own CR: for "X", CR, "100", CR
    // with `last` 1, the result is {1, 5}.
    std::int32_t valueStart = last;
    for (std::int32_t m = valueEnd - 1; m > last; --m) {
        if (queue[m] == 'X') {
            valueStart = m;
            break;
        }
    }
    return LoadLine{valueStart, valueEnd};
}
