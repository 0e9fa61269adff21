// The load-line search against a plain reading of its rule, and its resumed form against the full
// search.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "engine/CharClass.h"
#include "engine/framing/LoadLine.h"
#include "engine/framing/ReceiveQueue.h"

namespace {

std::optional<LoadLine> Reference(const std::uint8_t* q, std::int32_t n, std::int32_t last) {
    for (std::int32_t k = n - 1; k > last; --k) {
        if (q[k] == '\r' && IsDigit(q[k - 1])) {
            for (std::int32_t m = k - 1; m > last; --m) {
                if (q[m] == 'X') {
                    return LoadLine{m, k};
                }
            }
            return LoadLine{last, k};
        }
    }
    return std::nullopt;
}

bool Same(const std::optional<LoadLine>& a, const std::optional<LoadLine>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->valueStart == b->valueStart && a->valueEnd == b->valueEnd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    // First byte: where an earlier attempt had stopped searching.
    const std::uint8_t* q = data + 1;
    const auto n = static_cast<std::int32_t>(size - 1);
    std::int32_t last = -1;
    for (std::int32_t i = 1; i < n; ++i) {
        if (q[i] == '\r') {
            last = i;
            break;
        }
    }
    if (last < 0) {
        return 0;
    }
    CReceiveQueue queue;
    queue.Append(q, static_cast<std::size_t>(n));
    const std::optional<LoadLine> found = FindLoadLine(queue, last);
    if (!Same(found, Reference(q, n, last))) {
        std::abort();
    }
    // An earlier search of a prefix that found nothing may be skipped.
    const std::int32_t earlier = last + 1 + data[0] % (n - last);
    if (!Reference(q, earlier, last) && !Same(FindLoadLine(queue, last, earlier), found)) {
        std::abort();
    }
    return 0;
}
