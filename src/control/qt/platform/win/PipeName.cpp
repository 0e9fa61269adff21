/*
 * Turns a given name into a full pipe name: the part behind the prefix is checked, and the prefix
 * is added where it is missing.
 */
#include "control/qt/platform/win/PipeName.h"

#include <algorithm>
#include <cwctype>
#include <string_view>

namespace {
constexpr std::wstring_view kPrefix = LR"(\\.\pipe\)";
constexpr std::size_t kLongestName = 256;

bool StartsWithPrefix(std::wstring_view name) {
    return name.size() >= kPrefix.size() &&
           std::equal(kPrefix.begin(), kPrefix.end(), name.begin(), [](wchar_t a, wchar_t b) {
               return std::towlower(a) == std::towlower(b);
           });
}
}  // namespace

std::optional<std::wstring> PipeName(const std::wstring& given) {
    const bool whole = StartsWithPrefix(given);
    const std::wstring_view name = std::wstring_view(given).substr(whole ? kPrefix.size() : 0);
    // The length 2 is spelled out because the literal would otherwise end at its NUL. The prefix
    // has 9 characters, which leaves 247 for the name.
    if (name.empty() || name.find_first_of(std::wstring_view(L"\\\0", 2)) != name.npos ||
        kPrefix.size() + name.size() > kLongestName) {
        return std::nullopt;
    }
    return whole ? given : std::wstring(kPrefix) + given;
}
