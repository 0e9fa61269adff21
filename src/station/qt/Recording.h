#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/ErgoModels.h"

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

// About ten days of tapping a bike polled without pause.
inline constexpr std::uint64_t kMaxRecordingBytes = std::uint64_t{1} << 30;
// Far above any event the program writes.
inline constexpr std::size_t kMaxRecordingLineBytes = std::size_t{1} << 20;
// Replies come within a day of their command, or the recording is not of a bike.
inline constexpr std::int64_t kMaxReplyDelayMs = std::int64_t{24} * 60 * 60 * 1000;

// Reads the recording at `path`, line by line: a regular file of at most kMaxRecordingBytes of
// JSON Lines whose first event is a "run" event; blank lines are passed over. "recv" and "dev"
// events need their "text" (escaped as in the log) and "ms"; a reply's delay after its command
// lies within 0 and kMaxReplyDelayMs; other events are passed over. A file without a "dev" event
// holds no bike and is refused. A "recv" event that `dialect` frames as no command (the LFs of a
// station that ends its commands with CR LF) gets no replies: those behind it are still the
// command's before it.
Recording ReadRecording(const std::string& path, DialectId dialect);
