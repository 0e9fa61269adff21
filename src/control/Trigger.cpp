/*
 * Parses and writes the words of a trigger. ParseTrigger takes the event, for a station also a
 * pattern, and puts the remainder through ParseControlLine to check it, but keeps the command as
 * text, which FormatTrigger writes back.
 */
#include "control/Trigger.h"

#include "control/ControlCommand.h"
#include "control/Words.h"

namespace {

constexpr std::string_view kMeasurementWord = "measurement";
constexpr std::string_view kStationWord = "station";

}  // namespace

ParsedTrigger ParseTrigger(std::string_view words) {
    const std::string_view event = words.empty() ? words : TakeWord(words);
    Trigger trigger;
    // The station word with nothing after it falls through to the else branch and gets the allowed
    // form as its error.
    if (event == kStationWord && !words.empty()) {
        trigger.event = Trigger::Event::kStation;
        ParsedPattern pattern = ParsePattern(TakeWord(words));
        if (!pattern.pattern) {
            return {std::nullopt, std::move(pattern.error)};
        }
        trigger.pattern = *pattern.pattern;
    } else if (event != kMeasurementWord) {
        return {std::nullopt, "expected " + TriggerForm()};
    }
    const ControlLine command = ParseControlLine(words);
    // Empty text means no command was given, so the form is shown instead of the parser's error.
    if (command.text.empty()) {
        return {std::nullopt, "expected " + TriggerForm()};
    }
    if (!command.command) {
        return {std::nullopt, command.error};
    }
    // Refused while parsing, so a parsed trigger's command never sets a further trigger.
    if (command.command->verb == ControlVerb::kOn) {
        return {std::nullopt, "a trigger does not set another"};
    }
    trigger.command = command.text;
    return {trigger, {}};
}

std::string FormatTrigger(const Trigger& trigger) {
    if (trigger.event == Trigger::Event::kMeasurement) {
        return std::string(kMeasurementWord) + " " + trigger.command;
    }
    return std::string(kStationWord) + " " + FormatPattern(trigger.pattern) + " " +
           trigger.command;
}

std::string TriggerForm() {
    return "on measurement COMMAND or on station P COMMAND (COMMAND any command but on, P a "
           "command letter as expect takes it)";
}
