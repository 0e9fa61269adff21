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
#include "engine/framing/RecvText.h"
#include "engine/json/JsonText.h"
#include "engine/json/Utf8.h"
#include "engine/records/LogLine.h"
#include "output/FaultNote.h"
#include "output/LogEscape.h"

namespace {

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
        const std::size_t plain = JsonPlainLength(text);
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

// What each received byte becomes through the log's text of it and both escapes.
const std::array<std::string, 256>& ByteThroughAll() {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> all;
        for (std::size_t byte = 0; byte < all.size(); ++byte) {
            std::string text;
            AppendByteAsText(text, static_cast<std::uint8_t>(byte));
            AppendJsonLogText(all[byte], text);
        }
        return all;
    }();
    return table;
}

void AppendJsonLogBytes(std::string& out, std::string_view bytes, bool keepZero) {
    while (!bytes.empty()) {
        const std::size_t plain = JsonPlainLength(bytes);
        out.append(bytes.data(), plain);
        bytes.remove_prefix(plain);
        if (bytes.empty()) {
            break;
        }
        if (bytes.front() != '\0' || keepZero) {
            out += ByteThroughAll()[static_cast<std::uint8_t>(bytes.front())];
        }
        bytes.remove_prefix(1);
    }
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

std::string RecvEvent(const LogRecord& record, const EventStamp& stamp, std::string room) {
    CJsonLine event("recv", stamp, std::move(room));
    event.LogBytes("text", record.bytes, false);
    // The first byte that the log shows: the letter of a command.
    const std::size_t shown = record.bytes.find_first_not_of('\0');
    if (shown == std::string_view::npos) {
        event.Raw("letter", "null");
    } else {
        event.LogBytes("letter", record.bytes.substr(shown, 1), false);
    }
    event.Number("argument",
                 record.argument ? std::optional<std::int64_t>(*record.argument) : std::nullopt);
    return std::move(event).Line();
}

std::string ReplyEvent(std::string_view type, const LogRecord& record,
                       const std::vector<FaultNote>& faults, const EventStamp& stamp,
                       std::string room) {
    CJsonLine event(type, stamp, std::move(room));
    event.LogBytes("text", record.bytes, true).Number("bytes", record.count);
    AddReplyFaults(event, faults);
    return std::move(event).Line();
}

std::string FaultEvent(const LogRecord& record, const FaultNote& fault, const EventStamp& stamp,
                       std::string room) {
    CJsonLine event("fault", stamp, std::move(room));
    event.Text("fault", fault.kind).LogText("text", FaultText(record));
    if (fault.wire) {
        event.LogText("wire", *fault.wire);
    }
    if (fault.bytes) {
        event.Number("bytes", *fault.bytes);
    }
    return std::move(event).Line();
}

void AddReply(CJsonLine& event, std::string_view key,
              const std::optional<std::string_view>& reply) {
    if (reply) {
        event.LogBytes(key, *reply, true);
    } else {
        event.LogText(key, "(no reply)");
    }
}

std::string DiffEvent(const LogRecord& record, const EventStamp& stamp, std::string room) {
    CJsonLine event("diff", stamp, std::move(room));
    if (record.unrecorded) {
        std::string text;
        AppendRecvText(text, record.bytes);
        return event.LogText("text", text + ": not in the recording").Line();
    }
    event.LogBytes("command", record.bytes, false);
    AddReply(event, "bike", record.bike);
    AddReply(event, "trevano", record.trevano);
    return std::move(event).Line();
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

// A missing value is written as null, so the key is present either way.
CJsonLine& CJsonLine::Number(std::string_view key, std::optional<std::int64_t> value) {
    return value ? Number(key, *value) : Raw(key, "null");
}

// `json` is added without quoting or escaping, so it must already be valid JSON.
CJsonLine& CJsonLine::Raw(std::string_view key, std::string_view json) {
    Key(key);
    m_text += json;
    return *this;
}

CJsonLine& CJsonLine::LogBytes(std::string_view key, std::string_view bytes, bool keepZero) {
    Key(key);
    m_text += '"';
    AppendJsonLogBytes(m_text, bytes, keepZero);
    m_text += '"';
    return *this;
}

std::optional<std::string> RecordEvent(const LogRecord& record, const EventStamp& stamp,
                                       std::vector<FaultNote>& replyFaults, std::string room) {
    switch (record.kind) {
        case RecordKind::kRecv:
            return RecvEvent(record, stamp, std::move(room));
        case RecordKind::kSend: {
            std::string event = ReplyEvent("send", record, replyFaults, stamp, std::move(room));
            replyFaults.clear();
            return event;
        }
        case RecordKind::kDev:
            return ReplyEvent("dev", record, {}, stamp, std::move(room));
        case RecordKind::kDiff:
            return DiffEvent(record, stamp, std::move(room));
        case RecordKind::kFault: {
            const FaultNote fault = NoteOf(record);
            if (fault.onNextReply) {
                replyFaults.push_back(fault);
            }
            return FaultEvent(record, fault, stamp, std::move(room));
        }
        case RecordKind::kCtrl:
            return CJsonLine("ctrl", stamp, std::move(room))
                .LogText("command", record.bytes)
                .Text("source", record.sourceKind)
                .Text("where", record.sourceWhere)
                .Line();
        case RecordKind::kLine:
            if (record.line == LineNote::kDiffers || record.line == LineNote::kMatches) {
                return CJsonLine("line", stamp, std::move(room))
                    .Text("station",
                          record.line == LineNote::kMatches ? record.ergometer : record.bytes)
                    .Text("ergometer", record.ergometer)
                    .Line();
            }
            break;
        case RecordKind::kExpect:
            break;
    }
    return std::nullopt;
}
