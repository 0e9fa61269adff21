/*
 * Writes a log record as one line of text: the stamp, a mark for its kind, then the text of that
 * kind. Received bytes, replies to the station and replies from the ergometer first try a fixed
 * buffer on the stack; when that yields an empty string, the line is built piece by piece in a
 * reserved string. The other kinds take the second way at once. The record's views are only read
 * here, and the result owns its text.
 */
#include "engine/records/LogLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/framing/RecvText.h"

namespace {

constexpr std::string_view kNoReply = "(no reply)";

// Room for the mark, a count and its words: each line is made in one allocation.
constexpr std::size_t kRoom = 40;

// `textSize` is an estimate for the reservation and no limit: a longer text still goes in whole,
// at the price of the string growing.
std::string Head(const LogRecord& record, std::string_view mark, std::size_t textSize) {
    std::string line;
    line.reserve(record.stamp.size() + mark.size() + textSize + kRoom);
    line += record.stamp;
    line += mark;
    return line;
}

// The number comes from the record and is not the length of the text before it: a reply of 10
// bytes of which the line took 4 ends in "(4 bytes)".
void AppendCount(std::string& line, std::int64_t count) {
    line += '(';
    line += std::to_string(count);
    line += " bytes)";
}

// How many bytes at the front of `bytes` stand for themselves in the text: below 0x80, and no
// zero byte where a line leaves zeros out.
std::size_t PlainBytes(std::string_view bytes, bool zerosShown) {
    std::size_t plain = 0;
    while (plain < bytes.size() && static_cast<std::uint8_t>(bytes[plain]) < 0x80 &&
           (zerosShown || bytes[plain] != '\0')) {
        ++plain;
    }
    return plain;
}

// The line of a command or reply that is short and all plain, as nearly every one is, put
// together on the stack from pieces of known size (the usual stamp, the mark) and made into its
// string at once; empty for any other (no line is). Copies of changing sizes were most of a
// line's time.
template <std::size_t N>
std::string ShortLine(const LogRecord& record, const char (&mark)[N], bool zerosShown,
                      bool withCount) {
    constexpr std::size_t kStamp = 8;
    constexpr std::string_view kWords = " bytes)";
    // The opening parenthesis, then up to 20 characters of number: `digits10` is 18, and the 2
    // adds the 19th digit and a minus sign.
    constexpr std::size_t kCount = 1 + std::numeric_limits<std::int64_t>::digits10 + 2;
    std::array<char, 128> text;
    const std::size_t size = record.bytes.size();
    // The sum is an upper bound that includes the count even where none is written. N also counts
    // the mark's terminator, so for " - Send: " it is 8 + 10 + size + 21 + 7, and replies of up to
    // 82 bytes fit. The size test comes before the bytes are scanned, so long ones cost no scan
    // here.
    if (record.stamp.size() != kStamp || kStamp + N + size + kCount + kWords.size() > text.size() ||
        PlainBytes(record.bytes, zerosShown) != size) {
        return {};
    }
    char* out = text.data();
    std::memcpy(out, record.stamp.data(), kStamp);
    // N - 1 leaves out the terminator of the mark, which must not end up inside the line.
    std::memcpy(out + kStamp, mark, N - 1);
    out += kStamp + N - 1;
    std::memcpy(out, record.bytes.data(), size);
    out += size;
    if (withCount) {
        *out++ = '(';
        out = std::to_chars(out, out + kCount, record.count).ptr;
        std::memcpy(out, kWords.data(), kWords.size());
        out += kWords.size();
    }
    return std::string(text.data(), out);
}

// A reply that is present but empty adds nothing, which keeps it apart from no reply at all. Zero
// bytes in a reply are kept.
void AppendReply(std::string& line, const std::optional<std::string_view>& reply) {
    if (reply) {
        AppendBytesAsText(line, *reply);
    } else {
        line += kNoReply;
    }
}

void AppendFaultText(std::string& text, const LogRecord& record) {
    // What `count` and `asked` mean depends on the fault, so each case must be read with its own
    // wording.
    switch (record.fault) {
        case FaultKind::kMute:
            text += "muted, reply not sent";
            return;
        case FaultKind::kDrop:
            text += "reply dropped";
            return;
        case FaultKind::kCorrupt:
            text += "reply corrupted to ";
            // Zero bytes are left out of this text, so it can show fewer characters than the reply
            // had bytes.
            AppendRecvText(text, record.bytes);
            return;
        case FaultKind::kHeldBack:
            text += "reply held back " + std::to_string(record.count) + " ms";
            return;
        case FaultKind::kHeldFull:
            text += std::to_string(record.count) + " replies held back already, reply dropped";
            return;
        case FaultKind::kHeldSent:
            text += "held reply sent ";
            AppendRecvText(text, record.bytes);
            AppendCount(text, record.count);
            return;
        case FaultKind::kNoise:
            text += "noise sent (" + std::to_string(record.count) + " of " +
                    std::to_string(record.asked) + " bytes)";
            return;
        case FaultKind::kRecordedFull:
            // Here `asked` is the number already waiting and `count` the number lost, whereas for
            // kHeldFull `count` is the number waiting.
            text += std::to_string(record.asked) + " replies held back already, " +
                    std::to_string(record.count) + " of the recorded replies dropped";
            return;
        case FaultKind::kNotRelayedToBike:
        case FaultKind::kNotRelayedToStation:
            // Both directions share one sentence: a count of 12 and an asked of 500 give "12 bytes
            // for the bike not relayed: 500 bytes wait already".
            text += std::to_string(record.count) +
                    (record.fault == FaultKind::kNotRelayedToBike ? " bytes for the bike"
                                                                  : " bytes for the station") +
                    " not relayed: " + std::to_string(record.asked) + " bytes wait already";
            return;
    }
}

void AppendLineText(std::string& text, const LogRecord& record) {
    switch (record.line) {
        case LineNote::kDiffers:
            text += "the station's line is ";
            // The settings are appended as they stand, without the conversion that bytes from the
            // wire get.
            text += record.bytes;
            text += ", the ergometer's ";
            text += record.ergometer;
            return;
        case LineNote::kMatches:
            text += "the station's line matches the ergometer's ";
            text += record.ergometer;
            return;
        case LineNote::kNotUnderstood:
            // Only a count of exactly 1 takes the singular: "1 byte at 2400 8N1 not understood",
            // but "0 bytes at".
            text += std::to_string(record.count) + (record.count == 1 ? " byte at " : " bytes at ");
            text += record.bytes;
            text += " not understood";
            return;
        case LineNote::kWaitingFull:
            text +=
                std::to_string(record.count) + " replies wait for the wire already, reply dropped";
            return;
    }
}

}  // namespace

std::string FaultText(const LogRecord& record) {
    std::string text;
    // The same helper fills the log line, so both carry the same wording; stamp and mark are added
    // only there.
    AppendFaultText(text, record);
    return text;
}

std::string LogLine(const LogRecord& record) {
    // Each received byte takes at most two.
    const std::size_t text = 2 * record.bytes.size();
    switch (record.kind) {
        case RecordKind::kRecv: {
            // With zeros not shown, one zero byte is enough to refuse the short way; the long way
            // below then drops it from the text.
            std::string shortLine = ShortLine(record, " - Recv: ", false, false);
            if (!shortLine.empty()) {
                return shortLine;
            }
            std::string line = Head(record, " - Recv: ", text);
            AppendRecvText(line, record.bytes);
            return line;
        }
        case RecordKind::kSend:
        case RecordKind::kDev: {
            // The two marks differ in length, and the template needs that length at compile time,
            // hence two calls instead of one with a chosen mark.
            std::string shortLine = record.kind == RecordKind::kSend
                                        ? ShortLine(record, " - Send: ", true, true)
                                        : ShortLine(record, " - Dev: ", true, true);
            if (!shortLine.empty()) {
                return shortLine;
            }
            std::string line =
                Head(record, record.kind == RecordKind::kSend ? " - Send: " : " - Dev: ", text);
            AppendBytesAsText(line, record.bytes);
            AppendCount(line, record.count);
            return line;
        }
        case RecordKind::kFault: {
            std::string line = Head(record, " - Fault: ", text);
            AppendFaultText(line, record);
            return line;
        }
        case RecordKind::kCtrl: {
            std::string line = Head(record, " - Ctrl: ", record.bytes.size());
            line += record.bytes;
            return line;
        }
        case RecordKind::kDiff: {
            // The 64 is room for the fixed words and short replies; the replies' own sizes are not
            // counted.
            std::string line = Head(record, " - Diff: ", text + 64);
            AppendRecvText(line, record.bytes);
            // Without a recorded answer there is nothing to compare, so the line ends before
            // either reply is written.
            if (record.unrecorded) {
                line += ": not in the recording";
                return line;
            }
            line += ": bike ";
            AppendReply(line, record.bike);
            line += ", Trevano ";
            AppendReply(line, record.trevano);
            return line;
        }
        case RecordKind::kLine: {
            std::string line = Head(record, " - Line: ", text + 64);
            AppendLineText(line, record);
            return line;
        }
        case RecordKind::kExpect: {
            std::string line =
                Head(record, " - Expect: ", record.bytes.size() + record.reason.size());
            // The expectation and its reason are copied unconverted, so their plain sizes are
            // enough for the reservation.
            line += record.bytes;
            if (record.passed) {
                line += " passed";
            } else {
                line += " FAILED: ";
                line += record.reason;
            }
            return line;
        }
    }
    // Each named kind returns above; a value outside them gives an empty line.
    return {};
}
