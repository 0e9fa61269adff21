/*
 * Turns a recorded event stream into lists of replies per command text. ReadRecording cuts the
 * file into lines and ReadEvent parses each; a recv event opens a new answer, and the dev events
 * after it join the answer opened last. The first bad line ends the read, but the answers gathered
 * before it stay in the result, so a caller must look at `error` first.
 */
#include "station/qt/Recording.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <string_view>

#include "control/qt/ScenarioFile.h"
#include "output/LogUnescape.h"

namespace {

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
    // A JSON array or an empty line between two events is refused here as well.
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
    // Other types return with empty text and 0 ms, and their remaining fields go unchecked.
    if (event.type != "recv" && event.type != "dev") {
        return event;
    }
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue ms = object.value(QStringLiteral("ms"));
    if (!text.isString() || !ms.isDouble()) {
        reason = "a " + event.type + " event without its text and ms";
        return std::nullopt;
    }
    event.text = text.toString().toStdString();
    event.ms = static_cast<std::int64_t>(ms.toDouble());
    return event;
}

}  // namespace

Recording ReadRecording(const std::string& path) {
    Recording recording;
    const ScenarioFileText file = ReadScenarioFile(path);
    if (!file.error.empty()) {
        recording.error = file.error;
        return recording;
    }
    std::string_view rest = file.content;
    std::vector<RecordedReply>* answer = nullptr;
    std::int64_t commandMs = 0;
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline takes all that is left; a closing newline adds no empty
        // line, as the loop then ends.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const auto fail = [&](const std::string& reason) {
            recording.error = path;
            recording.error += ':';
            recording.error += std::to_string(number);
            recording.error += ": ";
            recording.error += reason;
            return recording;
        };
        std::string reason;
        const std::optional<RecordedEvent> event = ReadEvent(line, reason);
        if (!event) {
            return fail(reason);
        }
        if (number == 1 && event->type != "run") {
            return fail("not a recording: its first line is no run event");
        }
        if (event->type == "recv") {
            // Each recv adds an entry even if no reply follows, so no list in `answers` is ever
            // empty; CReplay relies on that.
            std::vector<std::vector<RecordedReply>>& occurrences = recording.answers[event->text];
            // Growing this list may move its elements, so the pointer is taken anew with each
            // recv.
            answer = &occurrences.emplace_back();
            commandMs = event->ms;
        } else if (event->type == "dev") {
            const std::optional<std::string> bytes = LogTextBytes(event->text);
            if (!bytes) {
                return fail("a dev text that is not escaped as in the log");
            }
            // A dev before the first recv has no command to answer and is dropped. With the recv
            // at 1000 ms and the dev at 1040, the delay is 40.
            if (answer != nullptr) {
                answer->push_back({event->ms - commandMs, *bytes});
            }
        }
    }
    if (file.content.empty()) {
        recording.error = path + ": not a recording: it is empty";
    }
    return recording;
}
