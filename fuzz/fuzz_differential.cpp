// The engine against a plain model of the framing and both dialects (StationModel). The input
// chooses the model number, the bytes and how they arrive (pieces of 1 to 600 bytes, or long runs
// of a short pattern that reach the queue's bound), and between notifications ticks, measurement
// clicks, the rider, a change of model, failing writes and error notifications. After every
// notification the replies, the "Recv" and "Send" lines, the state the commands write, the posted
// clicks and the queue's length must be the model's, byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StationModel.h"
#include "support/EngineFakes.h"

namespace {

// The model searches from the queue's front every time; past this many bytes looked at, it stops
// and the rest of the input is left out, so that a run stays well within its time-out.
constexpr std::uint64_t kModelWorkBudget = 2'000'000;

struct Rig {
    FakeSerial port;
    RecordingLog log;
    FixedClock clock;
    SilentBeeper beeper;
    QueuedClicks clicks;
    CLcgRandom random;
    CSimulator engine{EngineLinks{port, log, clock, beeper, clicks, random}};
    CStationModel model{static_cast<std::size_t>(kRxQueueLimit), kModelWorkBudget};
    std::string unread;  // waiting at the port, in the order the station wrote it
};

StationState StateOf(const CSimulator& engine) {
    StationState state;
    state.model = engine.m_nModel;
    state.setPower = engine.m_nSetPower;
    state.actualPower = engine.m_nActualPower;
    state.ramping = engine.m_bRamping;
    state.startLoad = engine.m_nStartLoad;
    state.bpState = engine.m_nBpState;
    state.systolic = engine.m_nSystolic;
    state.diastolic = engine.m_nDiastolic;
    state.cadence = engine.m_nCadence;
    state.heartRate = engine.m_nHeartRate;
    return state;
}

void Differs(const char* what) {
    std::fprintf(stderr, "engine and model differ: %s\n", what);
    std::abort();
}

void PrintLines(const char* side, const std::vector<std::string>& lines) {
    std::fprintf(stderr, "%s (%zu lines):\n", side, lines.size());
    for (const std::string& line : lines) {
        std::fprintf(stderr, "  [%s]\n", line.substr(0, 200).c_str());
    }
}

void Compare(Rig& rig) {
    if (rig.log.lines != rig.model.log) {
        PrintLines("engine", rig.log.lines);
        PrintLines("model", rig.model.log);
        Differs("log lines");
    }
    if (rig.port.replies != rig.model.replies) {
        Differs("replies");
    }
    if (StateOf(rig.engine) != rig.model.state) {
        Differs("state");
    }
    if (rig.clicks.pending != rig.model.clicks) {
        Differs("posted clicks");
    }
    if (static_cast<std::size_t>(rig.engine.m_rxQueue.Size()) != rig.model.queue.size()) {
        Differs("queue length");
    }
    rig.log.lines.clear();
    rig.model.log.clear();
    rig.port.replies.clear();
    rig.model.replies.clear();
}

// Notifies the engine until the port is drained, as the port does while bytes wait, and hands
// the model what each notification read.
void Deliver(Rig& rig) {
    do {
        rig.model.state = StateOf(rig.engine);
        const std::uint32_t taken = rig.engine.OnSerialEvent(kSerialEventRxChar);
        if (taken > rig.unread.size() || taken > kReadLimitPerEvent + 255 ||
            (taken == 0 && !rig.unread.empty())) {
            Differs("bytes read by one notification");
        }
        rig.model.Receive(rig.unread.substr(0, taken), rig.port.failWrites);
        rig.unread.erase(0, taken);
        if (rig.model.Exhausted()) {
            return;
        }
        Compare(rig);
    } while (!rig.unread.empty());
}

void Arrive(Rig& rig, const std::string& bytes) {
    rig.port.incoming.insert(rig.port.incoming.end(), bytes.begin(), bytes.end());
    rig.unread += bytes;
    Deliver(rig);
}

std::string Run(FuzzedDataProvider& input) {
    const std::string pattern = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 8));
    const int count = input.ConsumeIntegralInRange(1, 4096);
    std::string bytes;
    bytes.reserve(pattern.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        bytes += pattern;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_nTick = 0;
    FuzzedDataProvider input(data, size);
    Rig rig;
    rig.engine.m_nModel = input.ConsumeIntegralInRange<std::int32_t>(-1, 3);
    while (input.remaining_bytes() > 0 && !rig.model.Exhausted()) {
        const std::uint8_t action = input.ConsumeIntegral<std::uint8_t>();
        if (action < 160) {
            Arrive(rig, input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 600)));
        } else if (action < 172) {
            Arrive(rig, Run(input));
        } else if (action < 196) {
            rig.engine.OnTimer();
        } else if (action < 206) {
            for (; rig.clicks.pending > 0; --rig.clicks.pending) {
                rig.engine.OnBnClickedMeasureBp();
            }
            rig.model.clicks = 0;
        } else if (action < 214) {
            rig.engine.m_bMounted = !rig.engine.m_bMounted;
            rig.engine.OnBnClickedMount();
        } else if (action < 222) {
            rig.engine.m_nModel = input.ConsumeIntegralInRange<std::int32_t>(-1, 3);
        } else if (action < 230) {
            rig.port.failWrites = !rig.port.failWrites;
        } else if (action < 240) {
            // Nothing waiting, or an error: neither may scan, log or answer; only the error
            // clears the port's errors.
            const bool error = action >= 235;
            const int cleared = rig.port.clearedErrors;
            if (rig.engine.OnSerialEvent(error ? kSerialEventError : kSerialEventRxChar) != 0 ||
                rig.port.clearedErrors != cleared + (error ? 1 : 0)) {
                Differs("a notification without bytes");
            }
            rig.model.state = StateOf(rig.engine);
            Compare(rig);
        } else {
            Arrive(rig, input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 8)));
        }
    }
    if (rig.model.Exhausted()) {
        return 0;
    }
    std::vector<std::uint8_t> held(static_cast<std::size_t>(rig.engine.m_rxQueue.Size()));
    for (std::size_t i = 0; i < held.size(); ++i) {
        held[i] = rig.engine.m_rxQueue[static_cast<std::int32_t>(i)];
    }
    if (held != rig.model.queue) {
        Differs("queue bytes");
    }
    return 0;
}
