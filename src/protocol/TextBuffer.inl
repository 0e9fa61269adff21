#include <cstdio>

template <typename... Args>
void FormatReply(TextBuffer& buffer, const char* format, Args... args) {
    std::snprintf(buffer.data(), buffer.size(), format, args...);
}
