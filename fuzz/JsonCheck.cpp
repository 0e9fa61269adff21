/*
 * Checks a whole text against the JSON grammar in one forward pass, building no values. One
 * cursor, m_at, is shared by all the parsing methods: each consumes what it recognises and returns
 * false at the first mismatch, which ends the whole check, so nothing rewinds. Value picks the
 * parser from the next character, and Object and Array call back into it with a greater depth.
 */
#include "JsonCheck.h"

#include <cstddef>

namespace {

// A recursive-descent reader that only says whether the text is well formed.
class CJsonReader {
public:
    explicit CJsonReader(std::string_view text) : m_text(text) {}

    bool Document() {
        Blank();
        if (!Value(0)) {
            return false;
        }
        Blank();
        // Anything left after the single top-level value makes the text malformed; this is also
        // what rejects "01" and "truex".
        return m_at == m_text.size();
    }

private:
    // Bounds the recursion, and so the stack, on deeply nested input: the outermost value has
    // depth 0, so 65 nested empty arrays pass and 66 fail.
    static constexpr int kDepthLimit = 64;

    bool More() const { return m_at < m_text.size(); }
    char Peek() const { return More() ? m_text[m_at] : '\0'; }
    bool Take(char c) {
        // Peek also gives '\0' at the end of the text, so More is what tells the end from a real
        // NUL byte.
        if (Peek() != c || !More()) {
            return false;
        }
        ++m_at;
        return true;
    }
    void Blank() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++m_at;
        }
    }
    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) {
            return false;
        }
        m_at += word.size();
        return true;
    }
    bool Digits() {
        const std::size_t from = m_at;
        while (More() && Peek() >= '0' && Peek() <= '9') {
            ++m_at;
        }
        return m_at > from;
    }

    bool Value(int depth) {
        if (depth > kDepthLimit) {
            return false;
        }
        switch (Peek()) {
            case '{':
                return Object(depth);
            case '[':
                return Array(depth);
            case '"':
                return String();
            case 't':
                return Word("true");
            case 'f':
                return Word("false");
            case 'n':
                return Word("null");
            default:
                // The end of the text and stray characters land here too, and fail for want of a
                // digit.
                return Number();
        }
    }
    bool Object(int depth) {
        Take('{');
        Blank();
        if (Take('}')) {
            return true;
        }
        do {
            Blank();
            if (!String()) {
                return false;
            }
            Blank();
            if (!Take(':')) {
                return false;
            }
            Blank();
            if (!Value(depth + 1)) {
                return false;
            }
            Blank();
        } while (Take(','));
        return Take('}');
    }
    bool Array(int depth) {
        Take('[');
        Blank();
        if (Take(']')) {
            return true;
        }
        do {
            Blank();
            // After a comma a value must follow, so "[1,]" fails here on the ']'.
            if (!Value(depth + 1)) {
                return false;
            }
            Blank();
        } while (Take(','));
        return Take(']');
    }
    bool String() {
        if (!Take('"')) {
            return false;
        }
        while (More()) {
            // Unsigned, so that bytes from 0x80 up do not turn negative and fail as control
            // characters.
            const auto c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\' && !Escape()) {
                return false;
            }
        }
        return false;
    }
    bool Escape() {
        if (!More()) {
            return false;
        }
        const char c = m_text[m_at++];
        if (c != 'u') {
            return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
        }
        for (int i = 0; i < 4; ++i) {
            const char h = Peek();
            const bool hex =
                (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
            if (!hex || !More()) {
                return false;
            }
            ++m_at;
        }
        return true;
    }
    bool Number() {
        Take('-');
        // A leading zero stands alone: for "01" only the "0" is consumed, and the caller trips
        // over the "1".
        if (!Take('0') && !Digits()) {
            return false;
        }
        if (Take('.') && !Digits()) {
            return false;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_at;
            if (!Take('+')) {
                Take('-');
            }
            return Digits();
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

bool IsWellFormedJson(std::string_view text) { return CJsonReader(text).Document(); }
