#pragma once

#include <cstdint>
#include <optional>

class CReceiveQueue;

// The load line of a P3 "X": the bytes after `valueStart` up to, not including, `valueEnd`
// (the CR that closes it).
struct LoadLine {
    std::int32_t valueStart;
    std::int32_t valueEnd;
};

// Searches the queue from the back for the last CR behind `last` that follows a digit, then back
// from it for a later "X" that takes over. Positions below `searchedTo` are known to be no value
// end (an earlier search of the same bytes).
std::optional<LoadLine> FindLoadLine(const CReceiveQueue& queue, std::int32_t last,
                                     std::int32_t searchedTo = 0);
