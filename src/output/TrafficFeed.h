#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/records/LogRecord.h"
#include "output/TrafficSummary.h"

// Tells a traffic summary what each record says about the station's traffic: "Recv" records are
// commands or stray bytes, "Send" records (behind a tap "Dev" records) replies, "Fault" records
// the faults that lost the next reply.
class CTrafficFeed {
public:
    explicit CTrafficFeed(CTrafficSummary& summary) : m_summary(summary) {}

    void Record(const LogRecord& record, CTrafficSummary::When when);

private:
    CTrafficSummary& m_summary;
    // The fault that kept the next reply from the line.
    std::optional<std::string> m_lostTo;
};
