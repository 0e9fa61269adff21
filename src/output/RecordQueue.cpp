/*
 * Packs a record and its stamp into a flat run of bytes and reads them back. An entry is a fixed
 * `QueuedHead` followed directly by the record's texts, without terminators, as the head holds
 * their sizes. The writer makes room for `QueuedSize` bytes and lets `QueueRecord` fill it; the
 * reader takes entries from the front with `TakeRecord`. The head is stored as it lies in memory,
 * so both sides must share its layout.
 */
#include "output/RecordQueue.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// One bit each, so they combine: a record with a letter and a bike reply has 1 + 4 = 5. Without
// the bits, a reply that is none and an empty one would look the same, both of size 0.
enum Flag : std::uint8_t {
    kLetter = 1,
    kArgument = 2,
    kBike = 4,
    kTrevano = 8,
    kUnrecorded = 16,
    kPassed = 32,
};

// The texts of a record, in the order they follow its head.
constexpr std::size_t kTexts = 7;

// Copied with `memcpy` both ways, so its fields, the stamp included, have to stay trivially
// copyable.
struct QueuedHead {
    RecordKind kind;
    FaultKind fault;
    LineNote line;
    std::uint8_t flags;
    char letter;
    std::int32_t argument;
    std::int64_t count;
    std::int64_t asked;
    std::array<std::uint32_t, kTexts> sizes;
    EventStamp stamp;
};

// Sets the order of the texts. `TakeRecord` reads them back by index, so a change here has to be
// made there too.
std::array<std::string_view, kTexts> TextsOf(const LogRecord& record) {
    return {record.bytes,      record.bike.value_or(""), record.trevano.value_or(""),
            record.sourceKind, record.sourceWhere,       record.reason,
            record.ergometer};
}

}  // namespace

std::size_t QueuedSize(const LogRecord& record) {
    std::size_t size = sizeof(QueuedHead);
    for (const std::string_view text : TextsOf(record)) {
        size += text.size();
    }
    return size;
}

void QueueRecord(char* out, const LogRecord& record, const EventStamp& stamp) {
    const std::array<std::string_view, kTexts> texts = TextsOf(record);
    QueuedHead head{record.kind,
                    record.fault,
                    record.line,
                    static_cast<std::uint8_t>(
                        (record.letter ? kLetter : 0) | (record.argument ? kArgument : 0) |
                        (record.bike ? kBike : 0) | (record.trevano ? kTrevano : 0) |
                        (record.unrecorded ? kUnrecorded : 0) | (record.passed ? kPassed : 0)),
                    record.letter.value_or('\0'),
                    record.argument.value_or(0),
                    record.count,
                    record.asked,
                    {},
                    stamp};
    for (std::size_t i = 0; i < kTexts; ++i) {
        head.sizes[i] = static_cast<std::uint32_t>(texts[i].size());
    }
    std::memcpy(out, &head, sizeof head);
    out += sizeof head;
    for (const std::string_view text : texts) {
        // `copy` returns the number of bytes written, which moves `out` to where the next text
        // starts.
        out += text.copy(out, text.size());
    }
}

bool TakeRecord(std::string_view& queue, LogRecord& record, EventStamp& stamp) {
    if (queue.size() < sizeof(QueuedHead)) {
        return false;
    }
    QueuedHead head;
    // Copied out, since entries follow each other without padding and a head may start at any
    // address.
    std::memcpy(&head, queue.data(), sizeof head);
    queue.remove_prefix(sizeof head);
    std::array<std::string_view, kTexts> texts;
    for (std::size_t i = 0; i < kTexts; ++i) {
        // A view, not a copy: the queue's bytes must stay in place as long as the record is in
        // use.
        texts[i] = queue.substr(0, head.sizes[i]);
        queue.remove_prefix(texts[i].size());
    }
    // Starts from a new record, as the optional fields below are set only when their flag is; a
    // reused `record` would otherwise keep old values.
    record = LogRecord(head.kind, {}, texts[0]);
    record.fault = head.fault;
    record.line = head.line;
    if ((head.flags & kLetter) != 0) {
        record.letter = head.letter;
    }
    if ((head.flags & kArgument) != 0) {
        record.argument = head.argument;
    }
    record.count = head.count;
    record.asked = head.asked;
    if ((head.flags & kBike) != 0) {
        record.bike = texts[1];
    }
    if ((head.flags & kTrevano) != 0) {
        record.trevano = texts[2];
    }
    record.unrecorded = (head.flags & kUnrecorded) != 0;
    record.sourceKind = texts[3];
    record.sourceWhere = texts[4];
    record.passed = (head.flags & kPassed) != 0;
    record.reason = texts[5];
    record.ergometer = texts[6];
    stamp = head.stamp;
    return true;
}
