#include "station/qt/Recording.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "control/qt/InputFile.h"
#include "engine/dialects/Dialect.h"
#include "engine/framing/CommandAlphabet.h"
#include "output/LogUnescape.h"

namespace {

constexpr std::size_t kReadBytes = std::size_t{64} * 1024;
// Where a double still holds every whole number: a stamp past it cannot be a time of the run.
constexpr double kLargestMs = 9007199254740992.0;

struct RecordedEvent {
    std::string type;
    std::string text;
    std::int64_t ms = 0;
};

// The event on one line, or the reason it is none.
std::optional<RecordedEvent> ReadEvent(std::string_view line, std::string& reason) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        reason = "not a JSON object";
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString()) {
        reason = "an event without a type";
        return std::nullopt;
    }
    RecordedEvent event{type.toString().toStdString(), {}, 0};
    if (event.type != "recv" && event.type != "dev") {
        return event;
    }
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue ms = object.value(QStringLiteral("ms"));
    if (!text.isString() || !ms.isDouble()) {
        reason = "a " + event.type + " event without its text and ms";
        return std::nullopt;
    }
    const double stamp = ms.toDouble();
    if (!std::isfinite(stamp) || std::fabs(stamp) > kLargestMs) {
        reason = "a " + event.type + " event whose ms is out of range";
        return std::nullopt;
    }
    event.text = text.toString().toStdString();
    event.ms = static_cast<std::int64_t>(stamp);
    return event;
}

// Whether the framer takes `bytes` for one command: a letter of `alphabet` through its CR.
bool IsCommand(std::string_view bytes, const CCommandAlphabet& alphabet) {
    return bytes.size() >= 2 && alphabet.Contains(static_cast<std::uint8_t>(bytes.front())) &&
           bytes.find(static_cast<char>(kCR)) == bytes.size() - 1;
}

std::string LongLine() {
    return "a line longer than " + std::to_string(kMaxRecordingLineBytes >> 20) + " MiB";
}

// The recording's events as they are read: each answer to a command grows as its replies come.
class RecordingReader {
public:
    RecordingReader(std::string path, const CCommandAlphabet& alphabet)
        : m_path(std::move(path)), m_alphabet(alphabet) {}

    // False with the recording's error set at the first line it cannot take.
    bool Take(std::string_view line) {
        ++m_number;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            return true;
        }
        if (line.size() > kMaxRecordingLineBytes) {
            return Fail(LongLine());
        }
        std::string reason;
        const std::optional<RecordedEvent> event = ReadEvent(line, reason);
        if (!event) {
            return Fail(reason);
        }
        if (!m_started && event->type != "run") {
            return Fail("not a recording: its first line is no run event");
        }
        m_started = true;
        if (event->type == "recv") {
            const std::optional<std::string> bytes = LogTextBytes(event->text);
            if (!bytes) {
                return Fail("a recv text that is not escaped as in the log");
            }
            if (IsCommand(*bytes, m_alphabet)) {
                m_answer = &m_recording.answers[event->text].emplace_back();
                m_commandMs = event->ms;
            }
        } else if (event->type == "dev") {
            m_bike = true;
            const std::optional<std::string> bytes = LogTextBytes(event->text);
            if (!bytes) {
                return Fail("a dev text that is not escaped as in the log");
            }
            if (m_answer != nullptr) {
                const std::int64_t delayMs = event->ms - m_commandMs;
                if (delayMs < 0 || delayMs > kMaxReplyDelayMs) {
                    return Fail("a reply " + std::to_string(delayMs) +
                                " ms after its command, outside 0 to 24 h");
                }
                m_answer->push_back({delayMs, *bytes});
            }
        }
        return true;
    }
    bool Fail(const std::string& reason) {
        m_recording.error = m_path + ':' + std::to_string(m_number) + ": " + reason;
        return false;
    }
    Recording Finish() && {
        if (m_recording.error.empty() && !m_started) {
            m_recording.error = m_path + ": not a recording: it is empty";
        } else if (m_recording.error.empty() && !m_bike) {
            m_recording.error = m_path + ": no bike in this recording (made without --tap?)";
        }
        return std::move(m_recording);
    }
    void FailNextLine(const std::string& reason) {
        ++m_number;
        Fail(reason);
    }

private:
    std::string m_path;
    const CCommandAlphabet& m_alphabet;
    Recording m_recording;
    std::size_t m_number = 0;
    bool m_started = false;
    bool m_bike = false;
    std::vector<RecordedReply>* m_answer = nullptr;
    std::int64_t m_commandMs = 0;
};

}  // namespace

Recording ReadRecording(const std::string& path, DialectId dialect) {
    const auto refused = [&path](std::string_view reason) {
        Recording recording;
        recording.error = path + ": " + std::string(reason);
        return recording;
    };
    const CInputFile file(path);
    if (!file.Opened()) {
        return refused("cannot read the recording");
    }
    if (!file.Kind().empty()) {
        return refused(std::string(file.Kind()) + ", not a recording");
    }
    const std::string tooLarge = "larger than " + std::to_string(kMaxRecordingBytes >> 30) +
                                 " GiB, too large for a recording";
    if (file.Size() > kMaxRecordingBytes) {
        return refused(tooLarge);
    }
    RecordingReader reader(path, DialectFor(dialect).alphabet);
    std::string pending;
    std::string chunk(kReadBytes, '\0');
    std::uint64_t total = 0;
    for (;;) {
        const long n = file.Read(chunk.data(), chunk.size());
        if (n < 0) {
            return refused("cannot read the recording");
        }
        // A file that grew since fstat is read to one chunk past the limit at most.
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxRecordingBytes) {
            return refused(tooLarge);
        }
        if (n == 0) {
            break;
        }
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t begin = 0;
        for (std::size_t end; (end = pending.find('\n', begin)) != std::string::npos;
             begin = end + 1) {
            if (!reader.Take(std::string_view(pending).substr(begin, end - begin))) {
                return std::move(reader).Finish();
            }
        }
        pending.erase(0, begin);
        if (pending.size() > kMaxRecordingLineBytes) {
            reader.FailNextLine(LongLine());
            return std::move(reader).Finish();
        }
    }
    if (!pending.empty()) {
        reader.Take(pending);
    }
    return std::move(reader).Finish();
}
