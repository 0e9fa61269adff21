#include "output/EventJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "engine/LocalSecond.h"
#include "output/FaultNote.h"
#include "output/LogEscape.h"
#include "output/LogLineText.h"
#include "output/Utf8.h"

namespace {

// The number right behind a command's letter, as the dialects read it: decimal digits.
std::optional<std::int64_t> Argument(std::string_view span) {
    std::int64_t value = 0;
    const char* first = span.data() + 1;
    const char* last = span.data() + span.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first || *first == '-') {
        return std::nullopt;
    }
    return value;
}

std::string RecvEvent(std::string_view span, std::optional<std::int64_t> argument,
                      const EventStamp& stamp) {
    CJsonLine event("recv", stamp);
    event.LogText("text", span);
    if (span.empty()) {
        event.Raw("letter", "null");
    } else {
        event.LogText("letter", span.substr(0, 1));
    }
    event.Number("argument", argument);
    return std::move(event).Line();
}

// Where faults acted on the reply: which ("corrupt", or "corrupt+delay" when more than one did)
// and what went on the line then, null while it is held back.
void AddReplyFaults(CJsonLine& event, const std::vector<FaultNote>& faults) {
    if (faults.empty()) {
        return;
    }
    std::string kinds;
    for (const FaultNote& fault : faults) {
        kinds += kinds.empty() ? "" : "+";
        kinds += fault.kind;
    }
    event.Text("fault", kinds);
    const std::optional<std::string>& wire = faults.back().wire;
    const bool held = std::any_of(faults.begin(), faults.end(),
                                  [](const FaultNote& fault) { return !fault.wire; });
    if (held || !wire) {
        event.Raw("wire", "null");
    } else {
        event.LogText("wire", *wire);
    }
}

// "send" and "dev": "<reply>(<n> bytes)".
std::string SendEvent(std::string_view type, std::string_view rest,
                      const std::vector<FaultNote>& faults, const EventStamp& stamp) {
    // The reply never holds '(' but stays whole if it did.
    CJsonLine event(type, stamp);
    if (const auto reply = SplitByteCount(rest)) {
        event.LogText("text", reply->first);
        event.Number("bytes", reply->second);
    } else {
        event.LogText("text", rest);
    }
    AddReplyFaults(event, faults);
    return std::move(event).Line();
}

std::string FaultEvent(std::string_view text, const FaultNote& fault, const EventStamp& stamp) {
    CJsonLine event("fault", stamp);
    event.Text("fault", fault.kind).LogText("text", text);
    if (fault.wire) {
        event.LogText("wire", *fault.wire);
    }
    if (fault.bytes) {
        event.Number("bytes", *fault.bytes);
    }
    return std::move(event).Line();
}

// "<command>: bike <reply>, Trevano <reply>".
std::string DiffEvent(std::string_view rest, const EventStamp& stamp) {
    CJsonLine event("diff", stamp);
    constexpr std::string_view kBike = ": bike ";
    constexpr std::string_view kTrevano = ", Trevano ";
    const std::size_t bike = rest.find(kBike);
    const std::size_t trevano = rest.rfind(kTrevano);
    if (bike == std::string_view::npos || trevano == std::string_view::npos || trevano < bike) {
        return event.LogText("text", rest).Line();
    }
    const std::size_t bikeFirst = bike + kBike.size();
    return event.LogText("command", rest.substr(0, bike))
        .LogText("bike", rest.substr(bikeFirst, trevano - bikeFirst))
        .LogText("trevano", rest.substr(trevano + kTrevano.size()))
        .Line();
}

// The date and time to the second and the zone's offset, which only change with the second.
struct SecondText {
    CLocalSecond second;
    char date[32] = {};
    char offset[24] = {};
};

void FormatSecond(const std::tm& local, SecondText& text) {
    std::strftime(text.date, sizeof text.date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text.offset, sizeof text.offset, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
}

// Printable ASCII but the quote and the backslash: the bulk of every text, taken as it is.
constexpr auto kPassesAsIs = [] {
    std::array<bool, 256> passes{};
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        passes[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\';
    }
    return passes;
}();

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    while (!utf8.empty()) {
        std::size_t plain = 0;
        while (plain < utf8.size() && kPassesAsIs[static_cast<std::uint8_t>(utf8[plain])]) {
            ++plain;
        }
        out.append(utf8.data(), plain);
        utf8.remove_prefix(plain);
        if (utf8.empty()) {
            break;
        }
        const std::size_t length = Utf8SequenceLength(utf8);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            utf8.remove_prefix(1);
            continue;
        }
        const char c = utf8[0];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(utf8.substr(0, length));
        }
        utf8.remove_prefix(length);
    }
    out += '"';
}

}  // namespace

std::string IsoLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            when - std::chrono::system_clock::from_time_t(seconds))
                            .count();
    // Events come many to the second: the zone's rules are looked up once a second.
    thread_local SecondText last;
    if (last.second.Update(seconds)) {
        FormatSecond(last.second.Local(), last);
    }
    if (millis >= 0 && millis < 1000) {
        const auto ms = static_cast<int>(millis);
        const std::string_view date(last.date);
        const std::string_view offset(last.offset);
        std::string out(date.size() + 4 + offset.size(), '.');
        date.copy(out.data(), date.size());
        out[date.size() + 1] = static_cast<char>('0' + ms / 100);
        out[date.size() + 2] = static_cast<char>('0' + ms / 10 % 10);
        out[date.size() + 3] = static_cast<char>('0' + ms % 10);
        offset.copy(out.data() + date.size() + 4, offset.size());
        return out;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03lld%s", last.date, static_cast<long long>(millis),
                  last.offset);
    return text;
}

std::string JsonString(std::string_view utf8) {
    std::string out;
    AppendJsonString(out, utf8);
    return out;
}

CJsonLine::CJsonLine(std::string_view type, const EventStamp& stamp) {
    // Room for a whole event of the station's traffic: one allocation.
    m_text.reserve(192);
    m_text += R"({"type":)";
    AppendJsonString(m_text, type);
    m_text += R"(,"time":)";
    AppendJsonString(m_text, stamp.time);
    Number("ms", stamp.ms);
    Number("tick", static_cast<std::int64_t>(stamp.tick));
}

void CJsonLine::Key(std::string_view key) {
    // `,"key":` in one append: an event has a dozen keys.
    char head[40];
    if (key.size() + 4 > sizeof head) {
        m_text += R"(,")";
        m_text += key;
        m_text += R"(":)";
        return;
    }
    head[0] = ',';
    head[1] = '"';
    key.copy(head + 2, key.size());
    head[key.size() + 2] = '"';
    head[key.size() + 3] = ':';
    m_text.append(head, key.size() + 4);
}

CJsonLine& CJsonLine::Text(std::string_view key, std::string_view value) {
    Key(key);
    AppendJsonString(m_text, value);
    return *this;
}

CJsonLine& CJsonLine::LogText(std::string_view key, std::string_view text) {
    thread_local std::string escaped;
    escaped.clear();
    AppendEscapedLogLine(escaped, text);
    return Text(key, escaped);
}

CJsonLine& CJsonLine::Number(std::string_view key, std::int64_t value) {
    Key(key);
    char digits[24];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
    m_text.append(digits, end);
    return *this;
}

CJsonLine& CJsonLine::Number(std::string_view key, std::optional<std::int64_t> value) {
    return value ? Number(key, *value) : Raw(key, "null");
}

CJsonLine& CJsonLine::Raw(std::string_view key, std::string_view json) {
    Key(key);
    m_text += json;
    return *this;
}

std::optional<std::string> LogLineEvent(std::string_view line, const EventStamp& stamp,
                                        const EventSource& source,
                                        std::vector<FaultNote>& replyFaults) {
    if (const auto span = LogLineText(line, "Recv")) {
        return RecvEvent(*span, span->empty() ? std::nullopt : Argument(*span), stamp);
    }
    if (const auto rest = LogLineText(line, "Send")) {
        std::string event = SendEvent("send", *rest, replyFaults, stamp);
        replyFaults.clear();
        return event;
    }
    if (const auto rest = LogLineText(line, "Dev")) {
        return SendEvent("dev", *rest, {}, stamp);
    }
    if (const auto rest = LogLineText(line, "Diff")) {
        return DiffEvent(*rest, stamp);
    }
    if (const auto text = LogLineText(line, "Fault")) {
        const std::optional<FaultNote> fault = ReadFault(*text);
        if (!fault) {
            return std::nullopt;
        }
        if (fault->onNextReply) {
            replyFaults.push_back(*fault);
        }
        return FaultEvent(*text, *fault, stamp);
    }
    if (const auto command = LogLineText(line, "Ctrl")) {
        return CJsonLine("ctrl", stamp)
            .LogText("command", *command)
            .Text("source", source.kind)
            .Text("where", source.where)
            .Line();
    }
    return std::nullopt;
}

bool IsLoadRecvLine(std::string_view line) {
    const std::optional<std::string_view> span = LogLineText(line, "Recv");
    return span && span->starts_with('X');
}

std::string LoadRecvEvent(std::string_view recvLine, std::string_view sendLine,
                          const EventStamp& stamp) {
    const std::string_view span = LogLineText(recvLine, "Recv").value_or("");
    std::string_view reply = LogLineText(sendLine, "Send").value_or("");
    if (const auto counted = SplitByteCount(reply)) {
        reply = counted->first;
    }
    std::int64_t value = 0;
    const char* last = reply.data() + reply.size();
    const auto [end, error] = std::from_chars(reply.data(), last, value);
    const bool number = error == std::errc() && end != reply.data();
    return RecvEvent(span, number ? std::optional(value) : std::nullopt, stamp);
}
