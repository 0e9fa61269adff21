/*
 * Parses a port name strictly: an optional device prefix is cut off, COM is matched in either
 * case, and the rest must be a plain decimal number.
 */
#include "serial/ComPortName.h"

#include "serial/PortList.h"

namespace {
constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool IsComWord(std::string_view text) {
    constexpr std::string_view kCom = "COM";
    if (text.size() < kCom.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kCom.size(); ++i) {
        const char c = text[i];
        if (c != kCom[i] && c != kCom[i] - 'A' + 'a') {
            return false;
        }
    }
    return true;
}
}  // namespace

std::optional<std::int32_t> ComNameNumber(std::string_view name) {
    if (name.starts_with(kDevicePrefix)) {
        name.remove_prefix(kDevicePrefix.size());
    }
    if (!IsComWord(name)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(3);
    // Refuses COM0 as well as COM03, so a result is at least 1.
    if (digits.empty() || digits.front() == '0') {
        return std::nullopt;
    }
    std::int64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
        // Checked after each digit: the value never passes 21474836479, so 64 bits hold it however
        // long the name is.
        if (number > kLargestPortNumber) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(number);
}
