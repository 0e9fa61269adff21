/*
 * Builds a 256-entry lookup for each dialect at compile time, telling which bytes are its command
 * letters; upper and lower case count as different letters.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kP10Commands = "WLASsBDHOUFI";
inline constexpr std::string_view kP3Commands = "XSsWDHMFI";

inline constexpr std::uint8_t kCR = 13;

// Membership table of one alphabet, so a scan compares each byte once.
class CCommandAlphabet {
public:
    constexpr explicit CCommandAlphabet(std::string_view letters) {
        for (const char letter : letters) {
            // The cast keeps a char of 0x80 or above from becoming a negative index where char is
            // signed.
            m_isLetter[static_cast<std::uint8_t>(letter)] = true;
        }
    }
    constexpr bool Contains(std::uint8_t byte) const { return m_isLetter[byte]; }

private:
    std::array<bool, 256> m_isLetter{};
};

// CCommandFramer tells alphabets apart by address, so pass these objects themselves, not copies.
inline constexpr CCommandAlphabet kP10Alphabet{kP10Commands};
inline constexpr CCommandAlphabet kP3Alphabet{kP3Commands};
