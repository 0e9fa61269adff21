/*
 * Builds LogRecords in one call each, so that a table of cases can list them inline. Each helper
 * passes kind, stamp and main text to the constructor, then sets the fields its kind needs; the
 * rest keep LogRecord's defaults. SendRecord and DevRecord go through ReplyRecord, so all replies
 * keep their written count in the same field.
 */
#pragma once

// Records as the engine, the line's faults, the controller and the tap make them, for tables of
// cases. Their texts view the arguments, which must outlive them (literals do).

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/records/LogRecord.h"

// Shared default, so records differ in time only where a case passes its own stamp.
inline constexpr std::string_view kRecordStamp = "10:00:05";

// A command of the station: its letter is its first byte.
inline LogRecord CommandRecord(std::string_view bytes,
                               std::optional<std::int32_t> argument = std::nullopt,
                               std::string_view stamp = kRecordStamp) {
    // The bytes must not be empty, as front() needs a first byte. The argument is not parsed from
    // them: for "W100\r" the letter becomes W, but 100 is recorded only if the caller passes it.
    LogRecord record(RecordKind::kRecv, stamp, bytes);
    record.letter = bytes.front();
    record.argument = argument;
    return record;
}

// Received bytes that are no command.
inline LogRecord StrayRecord(std::string_view bytes, std::string_view stamp = kRecordStamp) {
    // Same kind as a command; what sets it apart is that letter and argument are left untouched.
    return LogRecord(RecordKind::kRecv, stamp, bytes);
}

// The written count is independent of the text's length, so a short write can be described:
// "B000\r" with 3 is a five-byte reply of which three were written.
inline LogRecord ReplyRecord(RecordKind kind, std::string_view bytes, std::int64_t written,
                             std::string_view stamp = kRecordStamp) {
    LogRecord record(kind, stamp, bytes);
    record.count = written;
    return record;
}

inline LogRecord SendRecord(std::string_view bytes, std::int64_t written,
                            std::string_view stamp = kRecordStamp) {
    return ReplyRecord(RecordKind::kSend, bytes, written, stamp);
}

// Always counts as written in full: "B000\r" gives 5.
inline LogRecord DevRecord(std::string_view bytes, std::string_view stamp = kRecordStamp) {
    return ReplyRecord(RecordKind::kDev, bytes, static_cast<std::int64_t>(bytes.size()), stamp);
}

// The two numbers share a type, so swapping count and asked still compiles; count comes first.
inline LogRecord FaultRecord(FaultKind fault, std::string_view bytes = {}, std::int64_t count = 0,
                             std::int64_t asked = 0, std::string_view stamp = kRecordStamp) {
    LogRecord record(RecordKind::kFault, stamp, bytes);
    record.fault = fault;
    record.count = count;
    record.asked = asked;
    return record;
}

inline LogRecord CtrlRecord(std::string_view command, std::string_view kind, std::string_view where,
                            std::string_view stamp = kRecordStamp) {
    LogRecord record(RecordKind::kCtrl, stamp, command);
    record.sourceKind = kind;
    record.sourceWhere = where;
    return record;
}

// An empty optional stays distinct from an empty text, so pass nullopt for a side that has no
// reply to show.
inline LogRecord DiffRecord(std::string_view command, std::optional<std::string_view> bike,
                            std::optional<std::string_view> trevano,
                            std::string_view stamp = kRecordStamp) {
    LogRecord record(RecordKind::kDiff, stamp, command);
    record.bike = bike;
    record.trevano = trevano;
    return record;
}

// The station's text travels as the record's main bytes; only the ergometer's has a field of its
// own.
inline LogRecord LineRecord(LineNote note, std::string_view station, std::string_view ergometer,
                            std::int64_t count = 0, std::string_view stamp = kRecordStamp) {
    LogRecord record(RecordKind::kLine, stamp, station);
    record.line = note;
    record.ergometer = ergometer;
    record.count = count;
    return record;
}
