/*
 * Turns the words that choose a rider into an optional profile and back, and builds the texts that
 * show the allowed form. ParseRiderWords takes off the model word and passes each key=value word
 * to SetKey, which fills a local profile; the result receives it only once the last word has
 * fitted. For the plain numbers, parsing, error texts and FormatRiderWords all read one table of
 * keys, ranges and fields, while bp and response have branches of their own.
 */
#include "control/RiderWords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "control/Words.h"

namespace {

constexpr std::string_view kUniformWord = "uniform";
constexpr std::string_view kPhysioWord = "physio";

// A number of the profile, both ends of its range included.
struct NumberKey {
    std::string_view key;
    std::string_view placeholder;
    std::int32_t min;
    std::int32_t max;
    std::int32_t PhysioProfile::*field;
};

// A further plain number needs only a row here, since SetKey, KnownKey, RiderForm and
// FormatRiderWords all walk this table. Its order is the order of the keys in the form and in the
// canonical words.
constexpr std::array kNumberKeys{
    NumberKey{"age", "N", 15, 100, &PhysioProfile::age},
    NumberKey{"weight", "KG", 30, 250, &PhysioProfile::weightKg},
    NumberKey{"rest", "BPM", 30, 120, &PhysioProfile::restHeartRate},
    NumberKey{"fitness", "WATTS", 30, 600, &PhysioProfile::fitnessWatts},
};
// The two halves share one key and one value, so they stay out of kNumberKeys, where a row takes
// the whole value.
constexpr NumberKey kSystolic{"bp", "SYS", 80, 220, &PhysioProfile::restSystolic};
constexpr NumberKey kDiastolic{"bp", "DIA", 40, 130, &PhysioProfile::restDiastolic};
constexpr std::string_view kResponseKey = "response";
constexpr std::array kResponses{PressureResponse::kNormal, PressureResponse::kHypertensive};

std::string Range(const NumberKey& key) {
    return std::to_string(key.min) + " to " + std::to_string(key.max);
}

std::string KeyForm(const NumberKey& key) {
    return std::string(key.key) + "=" + std::string(key.placeholder) + " (" + Range(key) + ")";
}

std::string BpForm() {
    return "bp=SYS/DIA (" + Range(kSystolic) + " / " + Range(kDiastolic) + ", DIA below SYS)";
}

std::string ResponseForm() { return "response=normal|hypertensive"; }

// Leaves the profile as it was when the value does not fit. ParseDecimal already refuses anything
// above max, so only the lower end is tested here: for age, 101 fails inside ParseDecimal and 14
// at the comparison. The casts need bounds that are not negative.
bool SetNumber(const NumberKey& key, std::string_view value, PhysioProfile& profile) {
    const auto number = ParseDecimal(value, static_cast<std::uint64_t>(key.max));
    if (!number || *number < static_cast<std::uint64_t>(key.min)) {
        return false;
    }
    profile.*key.field = static_cast<std::int32_t>(*number);
    return true;
}

// One key=value word into the profile; the allowed form of the key when its value does not fit.
std::optional<std::string> SetKey(std::string_view key, std::string_view value,
                                  PhysioProfile& profile) {
    for (const NumberKey& number : kNumberKeys) {
        if (number.key == key) {
            return SetNumber(number, value, profile) ? std::nullopt
                                                     : std::optional(KeyForm(number));
        }
    }
    if (key == kSystolic.key) {
        // The halves are compared last, once both are stored: bp=120/120 passes both ranges and
        // still fails. A second slash ends up in the DIA part, where it is no digit. A failure can
        // leave one half written, but ParseRiderWords then drops the whole profile.
        const std::size_t slash = value.find('/');
        const bool fits = slash != std::string_view::npos &&
                          SetNumber(kSystolic, value.substr(0, slash), profile) &&
                          SetNumber(kDiastolic, value.substr(slash + 1), profile) &&
                          profile.restDiastolic < profile.restSystolic;
        return fits ? std::nullopt : std::optional(BpForm());
    }
    // Whatever key is left is taken as the response, which holds because ParseRiderWords lets only
    // KnownKey words through. A key added there needs its own branch above this point.
    const auto* response =
        std::find_if(kResponses.begin(), kResponses.end(),
                     [value](PressureResponse r) { return PressureResponseWord(r) == value; });
    if (response == kResponses.end()) {
        return ResponseForm();
    }
    profile.response = *response;
    return std::nullopt;
}

// Has to accept exactly the keys SetKey can handle.
bool KnownKey(std::string_view key) {
    return key == kSystolic.key || key == kResponseKey ||
           std::any_of(kNumberKeys.begin(), kNumberKeys.end(),
                       [key](const NumberKey& number) { return number.key == key; });
}

}  // namespace

std::string_view PressureResponseWord(PressureResponse response) {
    return response == PressureResponse::kHypertensive ? "hypertensive" : "normal";
}

std::string RiderForm() {
    std::string form =
        "rider " + std::string(kUniformWord) + " or rider " + std::string(kPhysioWord);
    for (const NumberKey& key : kNumberKeys) {
        form += " [" + KeyForm(key) + "]";
    }
    return form + " [" + BpForm() + "] [" + ResponseForm() + "]";
}

ParsedRider ParseRiderWords(std::string_view words) {
    ParsedRider parsed;
    const std::string_view model = words.empty() ? words : TakeWord(words);
    // "uniform" takes no further words: "uniform age=30" falls through to the error below, because
    // its model is not "physio" either.
    if (model == kUniformWord && words.empty()) {
        return parsed;
    }
    if (model != kPhysioWord) {
        parsed.error = "expected " + RiderForm();
        return parsed;
    }
    PhysioProfile profile;
    std::vector<std::string_view> given;
    // With "physio" alone the loop never runs and the profile keeps its defaults.
    while (!words.empty()) {
        const std::string_view word = TakeWord(words);
        const std::size_t equals = word.find('=');
        const std::string_view key = word.substr(0, equals);
        if (equals == std::string_view::npos || !KnownKey(key)) {
            parsed.error = "expected " + RiderForm();
            return parsed;
        }
        // Repeats are found by key, so age=30 age=30 is refused although the values agree.
        if (std::find(given.begin(), given.end(), key) != given.end()) {
            parsed.error = std::string(key) + " is given more than once";
            return parsed;
        }
        given.push_back(key);
        if (const auto form = SetKey(key, word.substr(equals + 1), profile)) {
            parsed.error = "expected " + *form;
            return parsed;
        }
    }
    // An error returns before this, leaving physio empty just as for "uniform"; a caller has to
    // look at error first to tell the two apart.
    parsed.physio = profile;
    return parsed;
}

std::string FormatRiderWords(const std::optional<PhysioProfile>& physio) {
    if (!physio) {
        return std::string(kUniformWord);
    }
    std::string words(kPhysioWord);
    for (const NumberKey& key : kNumberKeys) {
        words += " " + std::string(key.key) + "=" + std::to_string((*physio).*key.field);
    }
    return words + " bp=" + std::to_string(physio->restSystolic) + "/" +
           std::to_string(physio->restDiastolic) +
           " response=" + std::string(PressureResponseWord(physio->response));
}
