#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/TrafficSummary.h"

// Tells a traffic summary what each operation-log line says about the station's traffic: "Recv"
// lines are commands or stray bytes, "Send" lines (behind a tap "Dev" lines) replies, "Fault"
// lines the faults that lost the next reply.
class CTrafficFeed {
public:
    explicit CTrafficFeed(CTrafficSummary& summary) : m_summary(summary) {}

    // The letters of the dialect in use; a received span is a command when it starts with one of
    // them and ends with a CR.
    void SetCommandLetters(std::string_view letters) { m_letters = letters; }

    void Line(std::string_view line, CTrafficSummary::When when);

private:
    CTrafficSummary& m_summary;
    std::string m_letters;
    // The fault that kept the next reply from the line.
    std::optional<std::string> m_lostTo;
};
