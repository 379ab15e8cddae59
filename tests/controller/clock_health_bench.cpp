// What clock health costs: one assessment of a full table of 512 devices,
// and one second of a status flood (2,560 rate changes, as the simulator's
// flood256 sends them) taken through the health model with its coalescing.

#include "controller/ClockHealth.h"
#include "controller/DeviceEvents.h"
#include "test_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr int floodMessagesPerSecond = 2560;

// maxDevices devices: one leader, a few at other rates, some offline, a
// quarter following a chosen leader, as a large show might have them.
struct Network
{
    TestHost host;
    DeviceTable table;
    DeviceEvents events { table, host };

    Network()
    {
        for (int i = 0; i < maxDevices; ++i)
        {
            char name[32];
            std::snprintf (name, sizeof (name), "Device-%03d", i);
            DeviceEntry& e = *table.add (name);
            e.clockingKnown = true;
            e.role = i == 0 ? ClockRole::leader : ClockRole::follower;
            e.reportedPreferred = i == 0;
            e.sampleRate = i % 50 == 7 ? 96000 : 48000;
            e.online = i % 64 != 63;
            if (i % 4 == 1)
                std::snprintf (e.leaderName, sizeof (e.leaderName), "Device-%03d", i - 1);
        }
    }
};

void AssessFullTable (benchmark::State& state)
{
    Network net;
    for (auto _ : state)
        benchmark::DoNotOptimize (assessClockHealth (net.table));
}
BENCHMARK (AssessFullTable)->Unit (benchmark::kMicrosecond);

// One iteration: one second of the flood, each message a status change of
// one device, the controller's tick after each (the coalescing decides
// when to recompute).
void OneSecondOfFlood (benchmark::State& state)
{
    Network net;
    ClockHealth health (net.table, net.events, net.host);
    int next = 0;
    int recomputed = 0;
    for (auto _ : state)
    {
        for (int m = 0; m < floodMessagesPerSecond; ++m)
        {
            DeviceEntry& e = net.table[next];
            next = (next + 1) % maxDevices;
            e.sampleRate = e.sampleRate == 48000 ? 44100 : 48000;
            net.table.changed (e);
            // The clock moves on a millisecond every 2.56 messages.
            if ((m + 1) * 1000 / floodMessagesPerSecond != m * 1000 / floodMessagesPerSecond)
                net.host.advanceMs (1);
            recomputed += health.update (net.host.nowUs()) ? 1 : 0;
        }
    }
    state.counters["recomputations/s"] = benchmark::Counter (static_cast<double> (recomputed)
                                                             / static_cast<double> (state.iterations()));
}
BENCHMARK (OneSecondOfFlood)->Unit (benchmark::kMillisecond);
}

BENCHMARK_MAIN();
