// Engine throughput with the port and the log faked: commands per second on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "support/EngineFakes.h"

namespace {

// Feeds `unit` (holding `commands` commands) over and over in reads of the port's buffer size.
void FeedRepeatedly(benchmark::State& state, std::int32_t model, const std::string& unit,
                    int commands) {
    EngineRig rig;
    rig.port.keepReplies = false;
    rig.engine.m_nModel = model;
    std::string chunk;
    int chunkCommands = 0;
    while (chunk.size() + unit.size() <= 256) {
        chunk += unit;
        chunkCommands += commands;
    }
    for (auto _ : state) {
        rig.Feed(chunk);
        rig.clicks.pending = 0;
    }
    state.SetItemsProcessed(state.iterations() * chunkCommands);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
    state.counters["replied_bytes"] = static_cast<double>(rig.port.repliedBytes);
}

void P10QueryMix(benchmark::State& state) {
    FeedRepeatedly(state, 0, "B\rD\rH\rO\rU\rI\rW100\rA50\rs\rL1\r", 10);
}
BENCHMARK(P10QueryMix);

void P10Queries(benchmark::State& state) { FeedRepeatedly(state, 0, "B\r", 1); }
BENCHMARK(P10Queries);

// One exchange per notification: an "X" takes the last load line of everything that has arrived.
void P3LoadExchanges(benchmark::State& state) {
    EngineRig rig;
    rig.port.keepReplies = false;
    rig.engine.m_nModel = 2;
    for (auto _ : state) {
        rig.Feed("X\r100\r");
        rig.Feed("W\r");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(P3LoadExchanges);

// Stations that end commands with CR LF leave one byte ahead of every command.
void P10QueriesEndedByCrLf(benchmark::State& state) { FeedRepeatedly(state, 0, "B\r\n", 1); }
BENCHMARK(P10QueriesEndedByCrLf);

// A whole queue's worth of CR LF commands in one notification.
void CrLfCommandsFillingTheQueue(benchmark::State& state) {
    std::string burst;
    while (burst.size() + 3 <= static_cast<std::size_t>(kRxQueueLimit)) {
        burst += "B\r\n";
    }
    EngineRig rig;
    rig.port.keepReplies = false;
    for (auto _ : state) {
        rig.Feed(burst);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(burst.size() / 3));
}
BENCHMARK(CrLfCommandsFillingTheQueue);

void CommandsBehindLeadingGarbage(benchmark::State& state) {
    FeedRepeatedly(state, 0, std::string(30, 'z') + "B\r", 1);
}
BENCHMARK(CommandsBehindLeadingGarbage);

// A letter with no CR behind it, the queue at its bound, and one more byte per notification: each
// notification costs the same whatever came before.
void TrickleIntoFullQueue(benchmark::State& state) {
    const char fill = static_cast<char>(state.range(0));
    EngineRig rig;
    rig.Feed("W" + std::string(kRxQueueLimit - 1, fill));
    const std::string one(1, fill);
    for (auto _ : state) {
        rig.Feed(one);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(fill == 'W' ? "letters, no CR" : "digits, no CR");
}
BENCHMARK(TrickleIntoFullQueue)->Arg('1')->Arg('W');

// Growing queue of a command without CR, one byte per notification, up to the bound.
void TrickleUpToTheBound(benchmark::State& state) {
    for (auto _ : state) {
        EngineRig rig;
        rig.Feed("W");
        for (std::int32_t i = 1; i < state.range(0); ++i) {
            rig.Feed("5");
        }
        benchmark::DoNotOptimize(rig.engine.m_rxQueue.Size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(TrickleUpToTheBound)->RangeMultiplier(4)->Range(256, kRxQueueLimit)->Complexity();

void MeasurementTicks(benchmark::State& state) {
    EngineRig rig;
    for (auto _ : state) {
        rig.engine.OnBnClickedMeasureBp();
        rig.engine.OnTimer();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MeasurementTicks);

}  // namespace
