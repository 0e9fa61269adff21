/*
 * Matches a reply against the fixed strings and number templates of the chosen dialect, by eating
 * known pieces off the front of a view until just the line ending is left. `Number` and `Literal`
 * shorten the view on a match and leave it alone otherwise, so a `&&` chain of them reads as one
 * template.
 */
#include "ReplyForms.h"

#include <cstddef>

namespace {

// A signed decimal of at least `width` characters, as %0<width>d writes it.
bool Number(std::string_view& text, std::size_t width) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    const std::size_t digitsFrom = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    // The sign counts toward the width: with width 3, "-05" and "1234" pass, "-5" does not.
    if (i == digitsFrom || i < width) {
        return false;
    }
    text.remove_prefix(i);
    return true;
}

bool Literal(std::string_view& text, std::string_view literal) {
    if (text.substr(0, literal.size()) != literal) {
        return false;
    }
    text.remove_prefix(literal.size());
    return true;
}

}  // namespace

bool IsReplyForm(std::string_view reply, bool p3) {
    if (reply == (p3 ? "0900P03V243\r" : "0900P10V243\r") || (!p3 && reply == "V02.04.03\r")) {
        return true;
    }
    std::string_view rest = reply;
    if (p3) {
        if (Number(rest, 3) && rest == "\r\n") {
            return true;
        }
        // A failed attempt may have eaten a prefix, so the next template starts from the whole
        // reply.
        rest = reply;
        if (Literal(rest, "NR:") && Number(rest, 2) && Literal(rest, ",SYST:") && Number(rest, 3) &&
            Literal(rest, "mmHg,DIAST:") && Number(rest, 3) && Literal(rest, "mmHg,Puls:") &&
            Number(rest, 3) && rest == "/min\r") {
            return true;
        }
        rest = reply;
        return (Literal(rest, "n") || Literal(rest, "H")) && Number(rest, 3) && rest == "\r";
    }
    return !rest.empty() && std::string_view("BnHOU").find(rest[0]) != std::string_view::npos &&
           (rest.remove_prefix(1), Number(rest, 3)) && rest == "\r";
}
