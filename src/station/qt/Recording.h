#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One reply of the ergometer in a recording, and how long after its command it came.
struct RecordedReply {
    std::int64_t delayMs = 0;
    std::string bytes;
};

// What a tap run's event stream (--events) holds for a replay: for each command text, as its
// "recv" event escapes it, the ergometer's replies to each of its occurrences in turn (none,
// one, or more), with their delays.
struct Recording {
    std::map<std::string, std::vector<std::vector<RecordedReply>>> answers;
    std::string error;  // "FILE:LINE: reason", "FILE: reason", or empty
};

// Reads the recording at `path`: a regular file of JSON Lines whose first line is a "run" event;
// "recv" and "dev" events need their "text" (escaped as in the log) and "ms"; other events are
// passed over.
Recording ReadRecording(const std::string& path);
