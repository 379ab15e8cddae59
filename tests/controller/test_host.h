// A controller host for tests: a clock that moves only when the test says
// or, if it asks, with each line logged (the stack's clock follows it), a
// wall clock that moves with it unless the test steps it apart, the log
// lines, saved devices; and the discovery window's close run at once.
#pragma once

#include "aud/aud_time.h"
#include "controller/ControllerHost.h"
#include "controller/DeviceRegistry.h"

#include <string>
#include <vector>

class TestHost : public ControllerHost
{
public:
    TestHost()
    {
        current() = 1000000000;   // any start; the stack's timers read the same clock
        wallStep() = 0;
        aud_time_set_source (&TestHost::read);
        aud_time_set_wall_source (&TestHost::readWall);
    }
    ~TestHost() override
    {
        aud_time_set_wall_source (nullptr);
        aud_time_set_source (nullptr);
    }
    TestHost (const TestHost&) = delete;
    TestHost& operator= (const TestHost&) = delete;

    int64_t nowUs() override { return current(); }
    int64_t wallClockMs() override { return wallUs() / 1000; }
    void logLine (const char* message) override
    {
        lines.emplace_back (message);
        current() += usPerLogLine;
    }
    const std::vector<SavedDevice>& savedDevices() override { return saved; }

    void advanceMs (int64_t ms) { current() += ms * 1000; }
    // Sets the wall clock (the host's and the stack's) forward or back; the
    // steady clock does not move.
    void stepWallClockMs (int64_t ms) { wallStep() += ms * 1000; }

    // The lines logged so far that contain text.
    int count (const std::string& text) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l.find (text) != std::string::npos ? 1 : 0;
        return n;
    }
    bool logged (const std::string& text) const { return count (text) > 0; }

    std::vector<std::string> lines;
    std::vector<SavedDevice> saved;
    // Work takes time: the clock moves this much with each line logged (a
    // stand-in for the work around it, for tests of work spread over ticks).
    int64_t usPerLogLine = 0;

private:
    static int64_t& current()
    {
        static int64_t us = 0;
        return us;
    }
    static int64_t& wallStep()
    {
        static int64_t us = 0;
        return us;
    }
    static int64_t wallUs() { return 1765000000000000 + current() + wallStep(); }
    static void write (aud_time* out, int64_t us)
    {
        out->tv_sec = static_cast<int32_t> (us / 1000000);
        out->tv_usec = static_cast<int32_t> (us % 1000000);
    }
    static void read (aud_time* out) { write (out, current()); }
    static void readWall (aud_time* out) { write (out, wallUs()); }
};

// The discovery window's close run to its end at once, for tests that do not
// follow its slices.
inline void closeWholeDiscoveryWindow (DeviceRegistry& registry)
{
    registry.closeDiscoveryWindow();
    while (registry.addDiscoveredRows())
    {
    }
}
