// The engine fed through a fake port. The input chooses the model, where reads split, where ticks
// and measurement clicks fall. Checked as it goes: the queue stays within its bound, every reply
// has a form the dialects send, and in P10 the replies do not depend on how the bytes were split.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "ReplyForms.h"
#include "support/EngineFakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_nTick = 0;
    FuzzedDataProvider input(data, size);
    const std::int32_t model = input.ConsumeIntegralInRange<std::int32_t>(-1, 2);
    EngineRig rig;
    rig.engine.m_nModel = model;
    std::string stream;
    int pieces = 0;
    bool ticked = false;
    while (input.remaining_bytes() > 0) {
        const std::uint8_t action = input.ConsumeIntegral<std::uint8_t>();
        if (action < 220) {
            const std::string chunk =
                input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 600));
            stream += chunk;
            ++pieces;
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
    // state in between and the queue never overflowed. Bytes that came in one piece already were
    // the whole run.
    if (!p3 && !ticked && pieces > 1 && stream.size() <= static_cast<std::size_t>(kRxQueueLimit)) {
        EngineRig whole;
        whole.engine.m_nModel = model;
        whole.Feed(stream);
        if (whole.port.replies != rig.port.replies) {
            std::abort();
        }
    }
    return 0;
}
