// The engine fed through a fake port. The input chooses the model, where reads split, where ticks
// and measurement clicks fall. Checked as it goes: the queue stays within its bound, every reply
// has a form the dialects send, and in P10 the replies do not depend on how the bytes were split.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "model/RandomSource.h"
#include "model/Simulator.h"
#include "serial/Serial.h"

namespace {

class FuzzPort final : public CSerial {
public:
    long Read(void* buffer, std::uint32_t size, std::uint32_t* count, void*,
              std::uint32_t) override {
        std::uint32_t n = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (n < size && !incoming.empty()) {
            out[n++] = incoming.front();
            incoming.pop_front();
        }
        *count = n;
        return 0;
    }
    long Write(const void* data, std::uint32_t size, std::uint32_t* written, void*,
               std::uint32_t) override {
        replies.emplace_back(static_cast<const char*>(data), size);
        *written = size;
        return 0;
    }
    std::uint32_t ClearAllError() override { return 0; }
    bool IsOpen() const override { return true; }

    std::deque<std::uint8_t> incoming;
    std::vector<std::string> replies;
};

class NullLog final : public IOperationLog {
public:
    void AppendLog(std::string line) override { bytes += line.size(); }
    std::size_t bytes = 0;
};

class NoonClock final : public IClock {
public:
    TimeOfDay LocalTime() const override { return {12, 0, 0}; }
};

class SilentBeeper final : public IBeeper {
public:
    void Beep(std::uint32_t, std::uint32_t) override {}
};

class CountedClicks final : public IClickPoster {
public:
    void PostMeasureClick() override { ++pending; }
    int pending = 0;
};

// A whole engine with its fakes.
struct Rig {
    FuzzPort port;
    NullLog log;
    NoonClock clock;
    SilentBeeper beeper;
    CountedClicks clicks;
    CLcgRandom random;
    CSimulator engine{EngineLinks{port, log, clock, beeper, clicks, random}};

    void Feed(const std::uint8_t* data, std::size_t size) {
        port.incoming.insert(port.incoming.end(), data, data + size);
        engine.OnSerialEvent(kSerialEventRxChar);
        if (engine.m_rxQueue.Size() > kRxQueueLimit) {
            std::abort();
        }
    }
    void RunClicks() {
        for (; clicks.pending > 0; --clicks.pending) {
            engine.OnBnClickedMeasureBp();
        }
    }
};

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
    Rig rig;
    rig.engine.m_nModel = model;
    std::string stream;
    bool ticked = false;
    while (input.remaining_bytes() > 0) {
        const std::uint8_t action = input.ConsumeIntegral<std::uint8_t>();
        if (action < 220) {
            const std::string chunk =
                input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 600));
            stream += chunk;
            rig.Feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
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
        Rig whole;
        whole.engine.m_nModel = model;
        whole.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
        if (whole.port.replies != rig.port.replies) {
            std::abort();
        }
    }
    return 0;
}
