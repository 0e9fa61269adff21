// The engine fed through a fake port. The input chooses the model, where reads split, where ticks
// and measurement clicks fall. Checked as it goes: the queue stays within its bound, every reply
// has a form the dialects send, and in P10 the replies do not depend on how the bytes were split.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/EngineFakes.h"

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

bool IsReplyForm(std::string_view reply, bool p3) {
    if (reply == (p3 ? "0900P03V243\r" : "0900P10V243\r") || (!p3 && reply == "V02.04.03\r")) {
        return true;
    }
    std::string_view rest = reply;
    if (p3) {
        if (Number(rest, 3) && rest == "\r\n") {
            return true;
        }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_nTick = 0;
    FuzzedDataProvider input(data, size);
    const std::int32_t model = input.ConsumeIntegralInRange<std::int32_t>(-1, 2);
    EngineRig rig;
    rig.engine.m_nModel = model;
    std::string stream;
    bool ticked = false;
    while (input.remaining_bytes() > 0) {
        const std::uint8_t action = input.ConsumeIntegral<std::uint8_t>();
        if (action < 220) {
            const std::string chunk =
                input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 600));
            stream += chunk;
            rig.Feed(chunk);
            if (rig.engine.m_rxQueue.Size() > kRxQueueLimit) {
                std::abort();
            }
        } else if (action < 240) {
            rig.engine.OnTimer();
            ticked = true;
        } else if (action < 250) {
            rig.RunClicks();
        } else {
            rig.engine.OnSerialEvent(kSerialEventError);
        }
    }
    const bool p3 = model >= 2;
    for (const std::string& reply : rig.port.replies) {
        if (!IsReplyForm(reply, p3)) {
            std::abort();
        }
    }
    // P10 answers the same bytes alike however they were split, as long as nothing else moved the
    // state in between and the queue never overflowed.
    if (!p3 && !ticked && stream.size() <= static_cast<std::size_t>(kRxQueueLimit)) {
        EngineRig whole;
        whole.engine.m_nModel = model;
        whole.Feed(stream);
        if (whole.port.replies != rig.port.replies) {
            std::abort();
        }
    }
    return 0;
}
