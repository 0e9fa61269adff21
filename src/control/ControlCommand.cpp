#include "control/ControlCommand.h"

#include <array>
#include <cstddef>

#include "control/RiderWords.h"
#include "control/Words.h"

namespace {

// What follows the first word of a command.
enum class Shape {
    kBare,            // nothing
    kNumber,          // a number
    kOptionalNumber,  // a number or nothing (the default)
    kPinnable,        // a number or auto
    kBloodPressure,   // SYS/DIA, none or auto
    kOnOff,           // on or off
    kFaultsOff,       // off
    kRider,           // the words of RiderWords.h
};

struct VerbSpec {
    ControlVerb verb;
    std::string_view word;
    Shape shape;
    std::string_view placeholder = {};  // names the number in the allowed form
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t fallback = 0;  // an optional number left out
};

// In the order of ControlVerb, so a verb is its own index.
constexpr std::array kVerbs{
    VerbSpec{ControlVerb::kMount, "mount", Shape::kBare},
    VerbSpec{ControlVerb::kDismount, "dismount", Shape::kBare},
    VerbSpec{ControlVerb::kMeasure, "measure", Shape::kBare},
    VerbSpec{ControlVerb::kQuit, "quit", Shape::kBare},
    VerbSpec{ControlVerb::kHeartRate, "hr", Shape::kPinnable, "N", 0, kHeartRateMax},
    VerbSpec{ControlVerb::kCadence, "cadence", Shape::kPinnable, "N", 0, kCadenceMax},
    VerbSpec{ControlVerb::kBloodPressure, "bp", Shape::kBloodPressure, "SYS/DIA", 0, kPressureMax},
    VerbSpec{ControlVerb::kPause, "pause", Shape::kBare},
    VerbSpec{ControlVerb::kResume, "resume", Shape::kBare},
    VerbSpec{ControlVerb::kStep, "step", Shape::kOptionalNumber, "N", 1, kStepMax, kStepDefault},
    VerbSpec{ControlVerb::kTick, "tick", Shape::kNumber, "MS", kTickMsMin, kTickMsMax},
    VerbSpec{ControlVerb::kMute, "mute", Shape::kOnOff},
    VerbSpec{ControlVerb::kDelay, "delay", Shape::kNumber, "MS", 0, kDelayMsMax},
    VerbSpec{ControlVerb::kDrop, "drop", Shape::kNumber, "P", 0, kPercentMax},
    VerbSpec{ControlVerb::kCorrupt, "corrupt", Shape::kNumber, "P", 0, kPercentMax},
    VerbSpec{ControlVerb::kNoise, "noise", Shape::kNumber, "N", 1, kNoiseMax},
    VerbSpec{ControlVerb::kHangUp, "hangup", Shape::kOptionalNumber, "S", 0, kHangUpSecondsMax,
             kHangUpSecondsDefault},
    VerbSpec{ControlVerb::kFaultsOff, "faults", Shape::kFaultsOff},
    VerbSpec{ControlVerb::kRider, "rider", Shape::kRider},
    VerbSpec{ControlVerb::kStatus, "status", Shape::kBare},
};

constexpr bool InVerbOrder() {
    for (std::size_t i = 0; i < kVerbs.size(); ++i) {
        if (static_cast<std::size_t>(kVerbs[i].verb) != i) {
            return false;
        }
    }
    return static_cast<std::size_t>(ControlVerb::kStatus) + 1 == kVerbs.size();
}
static_assert(InVerbOrder(), "kVerbs lists every ControlVerb in its order");

const VerbSpec* FindVerb(std::string_view word) {
    for (const VerbSpec& spec : kVerbs) {
        if (spec.word == word) {
            return &spec;
        }
    }
    return nullptr;
}

// A quoted word cut to this many bytes.
constexpr std::size_t kQuotedWordMax = 40;

// Printable ASCII stays; any other byte, the quote and the backslash become \xNN.
std::string QuoteWord(std::string_view word) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string quoted = "'";
    for (const char c : word.substr(0, kQuotedWordMax)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '\'' && c != '\\') {
            quoted.push_back(c);
        } else {
            quoted += "\\x";
            quoted.push_back(kHex[byte >> 4]);
            quoted.push_back(kHex[byte & 0x0F]);
        }
    }
    quoted += word.size() > kQuotedWordMax ? "...'" : "'";
    return quoted;
}

std::string UnknownCommand(std::string_view word) {
    std::string error = "unknown command " + QuoteWord(word) + " (commands:";
    for (const VerbSpec& spec : kVerbs) {
        error += ' ';
        error += spec.word;
    }
    return error + ")";
}

std::string Range(const VerbSpec& spec) {
    return std::to_string(spec.min) + " to " + std::to_string(spec.max);
}

std::string AllowedForm(const VerbSpec& spec) {
    std::string word(spec.word);
    const std::string placeholder(spec.placeholder);
    switch (spec.shape) {
        case Shape::kBare:
            return word;
        case Shape::kNumber:
            return word + " " + placeholder + " (" + Range(spec) + ")";
        case Shape::kOptionalNumber:
            return word + " [" + placeholder + "] (" + Range(spec) + ", default " +
                   std::to_string(spec.fallback) + ")";
        case Shape::kPinnable:
            return word + " " + placeholder + " (" + Range(spec) + ") or " + word + " auto";
        case Shape::kBloodPressure:
            return word + " " + placeholder + " (each " + Range(spec) + "), " + word + " none or " +
                   word + " auto";
        case Shape::kOnOff:
            return word + " on or " + word + " off";
        case Shape::kFaultsOff:
            return word + " off";
        case Shape::kRider:
            return RiderForm();
    }
    return word;
}

std::optional<std::int32_t> ParseValue(std::string_view word, const VerbSpec& spec) {
    const auto value = ParseDecimal(word, static_cast<std::uint64_t>(spec.max));
    if (!value || *value < static_cast<std::uint64_t>(spec.min)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

// The value word of a verb that takes one: the number, or the pin words the verb allows.
std::optional<ControlCommand> ParseValueWord(const VerbSpec& spec, std::string_view word) {
    ControlCommand command{.verb = spec.verb};
    const bool pinnable = spec.shape == Shape::kPinnable || spec.shape == Shape::kBloodPressure;
    if (pinnable && word == "auto") {
        command.pin = PinMode::kAuto;
        return command;
    }
    if (spec.shape == Shape::kBloodPressure) {
        if (word == "none") {
            command.pin = PinMode::kNone;
            return command;
        }
        const std::size_t slash = word.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        const auto diastolic = ParseValue(word.substr(slash + 1), spec);
        if (!diastolic) {
            return std::nullopt;
        }
        command.diastolic = *diastolic;
        word = word.substr(0, slash);  // the systolic value
    }
    const auto value = ParseValue(word, spec);
    if (!value) {
        return std::nullopt;
    }
    command.value = *value;
    return command;
}

// The command of a verb with the words after it; none when they do not fit its shape.
std::optional<ControlCommand> ParseArguments(const VerbSpec& spec, std::string_view rest) {
    const std::string_view word = rest.empty() ? rest : TakeWord(rest);
    if (!rest.empty()) {
        return std::nullopt;  // more than one word
    }
    const ControlCommand bare{.verb = spec.verb};
    switch (spec.shape) {
        case Shape::kBare:
            return word.empty() ? std::optional(bare) : std::nullopt;
        case Shape::kOnOff:
            if (word != "on" && word != "off") {
                return std::nullopt;
            }
            return ControlCommand{.verb = spec.verb, .value = word == "on" ? 1 : 0};
        case Shape::kFaultsOff:
            return word == "off" ? std::optional(bare) : std::nullopt;
        case Shape::kOptionalNumber:
            if (word.empty()) {
                return ControlCommand{.verb = spec.verb, .value = spec.fallback};
            }
            return ParseValueWord(spec, word);
        case Shape::kNumber:
        case Shape::kPinnable:
        case Shape::kBloodPressure:
            return ParseValueWord(spec, word);
        case Shape::kRider:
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
    const VerbSpec* spec = FindVerb(word);
    if (spec == nullptr) {
        result.error = UnknownCommand(word);
        return result;
    }
    if (spec->shape == Shape::kRider) {
        ParsedRider rider = ParseRiderWords(rest);
        if (rider.error.empty()) {
            result.command = ControlCommand{.verb = spec->verb, .physio = rider.physio};
        } else {
            result.error = std::string(spec->word) + ": " + rider.error;
        }
        return result;
    }
    result.command = ParseArguments(*spec, rest);
    if (!result.command) {
        result.error = std::string(spec->word) + ": expected " + AllowedForm(*spec);
    }
    return result;
}

std::string FormatControlCommand(const ControlCommand& command) {
    const VerbSpec& spec = kVerbs[static_cast<std::size_t>(command.verb)];
    std::string text(spec.word);
    const std::string value = " " + std::to_string(command.value);
    switch (spec.shape) {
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
    }
    return text;
}
