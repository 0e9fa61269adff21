#pragma once

#include <string>
#include <string_view>

#include "engine/records/LogRecord.h"
#include "output/EventJson.h"

// Records with their stamps as bytes of a queue, for a thread that makes their events later.
// The stamp's "HH:MM:SS" is not kept: no event uses it.

// How many bytes `record` takes in a queue.
std::size_t QueuedSize(const LogRecord& record);
// Writes `record` and `stamp` to `out`, which has room for `QueuedSize(record)` bytes.
void QueueRecord(char* out, const LogRecord& record, const EventStamp& stamp);
// The record at the front of `queue` (its texts viewing the queue's bytes), which it then leaves.
// False when the queue holds no whole record.
bool TakeRecord(std::string_view& queue, LogRecord& record, EventStamp& stamp);
