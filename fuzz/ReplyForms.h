#pragma once

#include <string_view>

// Whether `reply` has one of the forms the dialect sends (P3 when `p3`, else P10), whatever the
// numbers in it.
bool IsReplyForm(std::string_view reply, bool p3);
