#include "control/ControlCommand.h"

#include <array>
#include <cstddef>

#include "control/LineCheck.h"
#include "control/RiderWords.h"
#include "control/VerbTable.h"
#include "control/Words.h"

namespace {

// The list follows the verb table, so a new entry appears in the message without a change here.
// The word is raw input and goes through QuoteWord, because ControlLine promises an error in
// printable ASCII.
std::string UnknownCommand(std::string_view word) {
    std::string error = "unknown command " + QuoteWord(word) + " (commands:";
    for (const VerbForm& form : AllVerbs()) {
        error += ' ';
        error += form.word;
    }
    return error + ")";
}

std::string Range(const VerbForm& form) {
    return std::to_string(form.min) + " to " + std::to_string(form.max);
}

std::string AllowedForm(const VerbForm& form) {
    std::string word(form.word);
    const std::string placeholder(form.placeholder);
    switch (form.shape) {
        case Shape::kBare:
            return word;
        case Shape::kNumber:
            return word + " " + placeholder + " (" + Range(form) + ")";
        case Shape::kOptionalNumber:
            return word + " [" + placeholder + "] (" + Range(form) + ", default " +
                   std::to_string(form.fallback) + ")";
        case Shape::kPinnable:
            return word + " " + placeholder + " (" + Range(form) + ") or " + word + " auto";
        case Shape::kBloodPressure:
            return word + " " + placeholder + " (each " + Range(form) + "), " + word + " none or " +
                   word + " auto";
        case Shape::kOnOff:
            return word + " on or " + word + " off";
        case Shape::kFaultsOff:
            return word + " off";
        case Shape::kRider:
            return RiderForm();
        case Shape::kExpect:
            return ExpectForm();
        case Shape::kTrigger:
            return TriggerForm();
        case Shape::kLineMode:
            return word + " off, " + word + " check or " + word + " strict";
    }
    return word;
}

// The upper limit is handed to ParseDecimal and the lower one is checked here, both ends included.
// The minimum must not be negative: -1 cast to an unsigned 64-bit number is the largest there is,
// and practically no value would pass.
std::optional<std::int32_t> ParseValue(std::string_view word, const VerbForm& form) {
    const auto value = ParseDecimal(word, static_cast<std::uint64_t>(form.max));
    if (!value || *value < static_cast<std::uint64_t>(form.min)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

// The value word of a verb that takes one: the number, or the pin words the verb allows.
std::optional<ControlCommand> ParseValueWord(const VerbForm& form, std::string_view word) {
    ControlCommand command{.verb = form.verb};
    const bool pinnable = form.shape == Shape::kPinnable || form.shape == Shape::kBloodPressure;
    if (pinnable && word == "auto") {
        command.pin = PinMode::kAuto;
        return command;
    }
    // "120/80" is split at the first slash: 80 is parsed here as the diastolic value, and word
    // shrinks to "120" for the common number parsing below. Both halves are held to the same
    // range. A number without a slash is refused.
    if (form.shape == Shape::kBloodPressure) {
        if (word == "none") {
            command.pin = PinMode::kNone;
            return command;
        }
        const std::size_t slash = word.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        const auto diastolic = ParseValue(word.substr(slash + 1), form);
        if (!diastolic) {
            return std::nullopt;
        }
        command.diastolic = *diastolic;
        word = word.substr(0, slash);  // the systolic value
    }
    const auto value = ParseValue(word, form);
    if (!value) {
        return std::nullopt;
    }
    command.value = *value;
    return command;
}

// The command of a verb with the words after it; none when they do not fit its shape.
std::optional<ControlCommand> ParseArguments(const VerbForm& form, std::string_view rest) {
    const std::string_view word = rest.empty() ? rest : TakeWord(rest);
    if (!rest.empty()) {
        return std::nullopt;  // more than one word
    }
    const ControlCommand bare{.verb = form.verb};
    switch (form.shape) {
        case Shape::kBare:
            return word.empty() ? std::optional(bare) : std::nullopt;
        case Shape::kOnOff:
            if (word != "on" && word != "off") {
                return std::nullopt;
            }
            return ControlCommand{.verb = form.verb, .value = word == "on" ? 1 : 0};
        case Shape::kFaultsOff:
            return word == "off" ? std::optional(bare) : std::nullopt;
        case Shape::kLineMode: {
            const auto mode = ParseLineMode(word);
            if (!mode) {
                return std::nullopt;
            }
            return ControlCommand{.verb = form.verb, .value = static_cast<std::int32_t>(*mode)};
        }
        case Shape::kOptionalNumber:
            if (word.empty()) {
                return ControlCommand{.verb = form.verb, .value = form.fallback};
            }
            return ParseValueWord(form, word);
        case Shape::kNumber:
        case Shape::kPinnable:
        case Shape::kBloodPressure:
            return ParseValueWord(form, word);
        case Shape::kRider:
        case Shape::kExpect:
        case Shape::kTrigger:
            break;
    }
    return std::nullopt;
}

}  // namespace

ControlLine ParseControlLine(std::string_view line) {
    const std::string_view text = CommandText(line);
    ControlLine result;
    result.text = text;
    if (text.empty()) {
        return result;
    }
    std::string_view rest = text;
    const std::string_view word = TakeWord(rest);
    const VerbForm* form = FindVerb(word);
    if (form == nullptr) {
        result.error = UnknownCommand(word);
        return result;
    }
    if (form->shape == Shape::kRider) {
        ParsedRider rider = ParseRiderWords(rest);
        if (rider.error.empty()) {
            result.command = ControlCommand{.verb = form->verb, .physio = rider.physio};
        } else {
            result.error = std::string(form->word) + ": " + rider.error;
        }
        return result;
    }
    if (form->shape == Shape::kExpect) {
        ParsedExpectation expectation = ParseExpectation(rest);
        if (expectation.expectation) {
            result.command =
                ControlCommand{.verb = form->verb, .expectation = expectation.expectation};
        } else {
            result.error = std::string(form->word) + ": " + expectation.error;
        }
        return result;
    }
    if (form->shape == Shape::kTrigger) {
        ParsedTrigger trigger = ParseTrigger(rest);
        if (trigger.trigger) {
            result.command = ControlCommand{.verb = form->verb, .trigger = trigger.trigger};
        } else {
            result.error = std::string(form->word) + ": " + trigger.error;
        }
        return result;
    }
    result.command = ParseArguments(*form, rest);
    if (!result.command) {
        result.error = std::string(form->word) + ": expected " + AllowedForm(*form);
    }
    return result;
}

std::string FormatControlCommand(const ControlCommand& command) {
    const VerbForm& form = FormOf(command.verb);
    std::string text(form.word);
    const std::string value = " " + std::to_string(command.value);
    switch (form.shape) {
        case Shape::kBare:
            return text;
        case Shape::kNumber:
        case Shape::kOptionalNumber:
            return text + value;
        case Shape::kPinnable:
            return text + (command.pin == PinMode::kAuto ? " auto" : value);
        case Shape::kBloodPressure:
            if (command.pin != PinMode::kValue) {
                return text + (command.pin == PinMode::kAuto ? " auto" : " none");
            }
            return text + value + "/" + std::to_string(command.diastolic);
        case Shape::kOnOff:
            return text + (command.value != 0 ? " on" : " off");
        case Shape::kFaultsOff:
            return text + " off";
        case Shape::kRider:
            return text + " " + FormatRiderWords(command.physio);
        case Shape::kExpect:
            return text + " " + FormatExpectation(command.expectation.value_or(Expectation{}));
        case Shape::kTrigger:
            return text + " " + FormatTrigger(command.trigger.value_or(Trigger{}));
        case Shape::kLineMode:
            return text + " " + std::string(LineModeWord(static_cast<LineMode>(command.value)));
    }
    return text;
}
