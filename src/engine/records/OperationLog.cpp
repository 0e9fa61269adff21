/*
 * Formats each record with LogLine and hands the text to AppendLog.
 */
#include "engine/EngineLinks.h"
#include "engine/records/LogLine.h"

void IOperationLog::Record(const LogRecord& record) { AppendLog(LogLine(record)); }
