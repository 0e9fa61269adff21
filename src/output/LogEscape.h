#pragma once

#include <string>
#include <string_view>

// One operation-log line as one output line: CR, LF, TAB and the backslash become \r \n \t \\;
// other control bytes (0x00-0x1F, 0x7F), the C1 characters U+0080-U+009F (what received bytes
// 0x80-0x9F become) and any byte that is not valid UTF-8 become \xNN. All else passes unchanged.
std::string EscapeLogLine(std::string_view utf8);
// The same, appended to `out`.
void AppendEscapedLogLine(std::string& out, std::string_view utf8);
