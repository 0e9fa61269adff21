#include "output/EventJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <utility>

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
                      const EventStamp& stamp, std::string room) {
    CJsonLine event("recv", stamp, std::move(room));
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
                      const std::vector<FaultNote>& faults, const EventStamp& stamp,
                      std::string room) {
    // The reply never holds '(' but stays whole if it did.
    CJsonLine event(type, stamp, std::move(room));
    if (const auto reply = SplitByteCount(rest)) {
        event.LogText("text", reply->first);
        event.Number("bytes", reply->second);
    } else {
        event.LogText("text", rest);
    }
    AddReplyFaults(event, faults);
    return std::move(event).Line();
}

std::string FaultEvent(std::string_view text, const FaultNote& fault, const EventStamp& stamp,
                       std::string room) {
    CJsonLine event("fault", stamp, std::move(room));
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
std::string DiffEvent(std::string_view rest, const EventStamp& stamp, std::string room) {
    CJsonLine event("diff", stamp, std::move(room));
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
    // The last time given and its millisecond: a flood brings hundreds of events to the ms.
    CEventTime time;
    std::int64_t millis = -1;
};

void FormatSecond(const CLocalSecond& second, SecondText& text) {
    std::strftime(text.date, sizeof text.date, "%Y-%m-%dT%H:%M:%S", &second.Local());
    const long offsetMinutes = second.OffsetSeconds() / 60;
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

// How many bytes at the front of `text` pass as they are.
std::size_t PlainLength(std::string_view text) {
    std::size_t plain = 0;
    while (plain < text.size() && kPassesAsIs[static_cast<std::uint8_t>(text[plain])]) {
        ++plain;
    }
    return plain;
}

// `utf8` escaped for a JSON string, without the quotes.
void AppendJsonText(std::string& out, std::string_view utf8) {
    while (!utf8.empty()) {
        const std::size_t plain = PlainLength(utf8);
        out += utf8.substr(0, plain);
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
}

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    AppendJsonText(out, utf8);
    out += '"';
}

// What each ASCII byte becomes through both escapes, the log's and then JSON's: the CR of every
// command and reply is looked up, not escaped twice.
const std::array<std::string, 0x80>& AsciiThroughBoth() {
    static const std::array<std::string, 0x80> table = [] {
        std::array<std::string, 0x80> both;
        for (std::size_t byte = 0; byte < both.size(); ++byte) {
            std::string logged;
            AppendEscapedLogLine(logged, std::string(1, static_cast<char>(byte)));
            AppendJsonText(both[byte], logged);
        }
        return both;
    }();
    return table;
}

// `text` as the log escapes it, escaped for a JSON string, in one pass: what passes both as it is
// is copied in runs; the rest goes through both escapes a character at a time, which gives the
// same text since both escape character by character.
void AppendJsonLogText(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t plain = PlainLength(text);
        out.append(text.data(), plain);
        text.remove_prefix(plain);
        if (text.empty()) {
            break;
        }
        const auto byte = static_cast<std::uint8_t>(text[0]);
        if (byte < 0x80) {
            out += AsciiThroughBoth()[byte];
            text.remove_prefix(1);
            continue;
        }
        const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(text), 1);
        std::string escaped;
        AppendEscapedLogLine(escaped, text.substr(0, length));
        AppendJsonText(out, escaped);
        text.remove_prefix(length);
    }
}

}  // namespace

CEventTime::CEventTime(std::string_view text) {
    m_size = static_cast<std::uint8_t>(std::min(text.size(), kCapacity));
    text.copy(m_text.data(), m_size);
}

CEventTime IsoLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            when - std::chrono::system_clock::from_time_t(seconds))
                            .count();
    // Events come many to the second: the zone's rules are looked up once a second.
    thread_local SecondText last;
    if (last.second.Update(seconds)) {
        FormatSecond(last.second, last);
        last.millis = -1;
    }
    if (millis == last.millis) {
        return last.time;
    }
    if (millis >= 0 && millis < 1000) {
        const auto ms = static_cast<int>(millis);
        const std::string_view date(last.date);
        const std::string_view offset(last.offset);
        char out[sizeof last.date + 4 + sizeof last.offset];
        date.copy(out, date.size());
        out[date.size()] = '.';
        out[date.size() + 1] = static_cast<char>('0' + ms / 100);
        out[date.size() + 2] = static_cast<char>('0' + ms / 10 % 10);
        out[date.size() + 3] = static_cast<char>('0' + ms % 10);
        offset.copy(out + date.size() + 4, offset.size());
        last.time = std::string_view(out, date.size() + 4 + offset.size());
        last.millis = millis;
        return last.time;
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

CJsonLine::CJsonLine(std::string_view type, const EventStamp& stamp, std::string room)
    : m_text(std::move(room)) {
    // Room for a whole event of the station's traffic: at most one allocation.
    m_text.clear();
    m_text.reserve(192);
    // The head in one append. The type is one of our names and the time ours too (digits and
    // ISO's signs): neither needs escaping.
    const std::string_view time = stamp.time.View();
    constexpr std::string_view kType = R"({"type":")";
    constexpr std::string_view kTime = R"(","time":")";
    constexpr std::string_view kMs = R"(","ms":)";
    constexpr std::string_view kTick = R"(,"tick":)";
    std::array<char, 224> head;
    if (kType.size() + type.size() + kTime.size() + time.size() + kMs.size() + kTick.size() + 40 >
        head.size()) {
        m_text.append(kType).append(type).append(kTime).append(time).push_back('"');
        Number("ms", stamp.ms);
        Number("tick", static_cast<std::int64_t>(stamp.tick));
        return;
    }
    char* at = head.data();
    const auto put = [&at](std::string_view text) { at += text.copy(at, text.size()); };
    put(kType);
    put(type);
    put(kTime);
    put(time);
    put(kMs);
    at = std::to_chars(at, head.data() + head.size(), stamp.ms).ptr;
    put(kTick);
    at = std::to_chars(at, head.data() + head.size(), static_cast<std::int64_t>(stamp.tick)).ptr;
    m_text.append(head.data(), at);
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
    Key(key);
    m_text += '"';
    AppendJsonLogText(m_text, text);
    m_text += '"';
    return *this;
}

CJsonLine& CJsonLine::Number(std::string_view key, std::int64_t value) {
    // `,"key":` and the digits in one append.
    char text[64];
    if (key.size() + 4 + 20 > sizeof text) {
        Key(key);
        const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value);
        m_text.append(text, end);
        return *this;
    }
    text[0] = ',';
    text[1] = '"';
    key.copy(text + 2, key.size());
    text[key.size() + 2] = '"';
    text[key.size() + 3] = ':';
    const auto [end, error] = std::to_chars(text + key.size() + 4, std::end(text), value);
    m_text.append(text, end);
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
                                        std::vector<FaultNote>& replyFaults, std::string room) {
    if (const auto span = LogLineText(line, "Recv")) {
        return RecvEvent(*span, span->empty() ? std::nullopt : Argument(*span), stamp,
                         std::move(room));
    }
    if (const auto rest = LogLineText(line, "Send")) {
        std::string event = SendEvent("send", *rest, replyFaults, stamp, std::move(room));
        replyFaults.clear();
        return event;
    }
    if (const auto rest = LogLineText(line, "Dev")) {
        return SendEvent("dev", *rest, {}, stamp, std::move(room));
    }
    if (const auto rest = LogLineText(line, "Diff")) {
        return DiffEvent(*rest, stamp, std::move(room));
    }
    if (const auto text = LogLineText(line, "Fault")) {
        const std::optional<FaultNote> fault = ReadFault(*text);
        if (!fault) {
            return std::nullopt;
        }
        if (fault->onNextReply) {
            replyFaults.push_back(*fault);
        }
        return FaultEvent(*text, *fault, stamp, std::move(room));
    }
    if (const auto command = LogLineText(line, "Ctrl")) {
        return CJsonLine("ctrl", stamp, std::move(room))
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
    return RecvEvent(span, number ? std::optional(value) : std::nullopt, stamp, {});
}
