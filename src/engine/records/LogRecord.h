#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What an operation-log line stands for.
enum class RecordKind : std::uint8_t {
    kRecv,    // bytes from the station: one command (`letter` set) or bytes that are none
    kSend,    // a reply to the station and how many of its bytes the line took
    kDev,     // bytes from the ergometer behind a tap, one reply at a time
    kFault,   // a fault acting on the line
    kCtrl,    // a control command carried out, and where it came from
    kDiff,    // a command that the ergometer and Trevano answered differently
    kExpect,  // an expectation's outcome
    kLine,    // the station's line settings held against the ergometer's
};

// What a "Line" record tells of the station's line.
enum class LineNote : std::uint8_t {
    kDiffers,        // the station's settings, `bytes`, are not the ergometer's, `ergometer`
    kMatches,        // the station's settings are the ergometer's, `ergometer`
    kNotUnderstood,  // `count` bytes came at the station's settings, `bytes`
    kWaitingFull,    // `count` replies wait for the wire already; this one was lost
};

// Which fault a "Fault" record tells of.
enum class FaultKind : std::uint8_t {
    kMute,      // the reply was not sent
    kDrop,      // the reply was lost
    kCorrupt,   // the reply went on as `bytes`
    kHeldBack,  // the reply waits `count` ms
    kHeldFull,  // `count` replies wait already; this one was lost
    kHeldSent,  // a held reply, `bytes`, went on; the line took `count` of them
    kNoise,     // `count` of `asked` random bytes went on
    // A replayed command's `count` recorded replies were lost: `asked` replies wait already.
    kRecordedFull,
    // A tap lost `count` bytes on their way to the bike, or to the station: `asked` bytes wait
    // already for a line that does not take them.
    kNotRelayedToBike,
    kNotRelayedToStation,
};

// One event of the station's line or its steering, with everything its log line, its event and
// the summaries are made of. The texts are views: a record lives for the call that hands it on.
struct LogRecord {
    LogRecord() = default;
    LogRecord(RecordKind what, std::string_view when, std::string_view content = {})
        : stamp(when), bytes(content), kind(what) {}

    // "HH:MM:SS"
    std::string_view stamp;
    // Recv: the bytes as received (a span longer than one line is told in several records);
    // Send, Dev: the reply; Fault: what went on the line (kCorrupt, kHeldSent); Ctrl: the
    // command as given; Diff: the command's bytes; Expect: the expectation.
    std::string_view bytes;
    // Ctrl: "stdin", "socket", "window" or "scenario", and "FILE:LINE" for a scenario's line.
    std::string_view sourceKind;
    std::string_view sourceWhere;
    // Expect: why it failed.
    std::string_view reason;
    // Line: the ergometer's settings, "2400 8N1".
    std::string_view ergometer;
    // Diff: each side's first reply, none where it gave none.
    std::optional<std::string_view> bike;
    std::optional<std::string_view> trevano;
    // Send, Dev: the bytes the line took; Fault: as its kind says.
    std::int64_t count = 0;
    // Fault (kNoise): the bytes asked for.
    std::int64_t asked = 0;
    // Recv: the number the dialect read behind the letter, none for a command that has none.
    std::optional<std::int32_t> argument;
    RecordKind kind = RecordKind::kRecv;
    FaultKind fault = FaultKind::kMute;
    LineNote line = LineNote::kDiffers;
    // Recv: the letter of the command these bytes begin, none for other bytes.
    std::optional<char> letter;
    // Diff: the recording never heard the command.
    bool unrecorded = false;
    // Expect: whether it passed.
    bool passed = false;
};
