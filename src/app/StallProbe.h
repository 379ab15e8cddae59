#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>

// A measuring aid: a 16 ms timer on the message thread that writes, for every
// tick, the steady clock's time and the gap since the previous tick (both in
// milliseconds) to a file. A gap much longer than 16 ms is time in which the
// message thread was busy with something else and could not answer the user.
// Made only when QUEN_STALL_PROBE names the file (tests/controller/
// measure_stalls.py sets it); the program runs without it.
class StallProbe : private juce::Timer
{
public:
    // The probe asked for by the environment, or nullptr.
    static std::unique_ptr<StallProbe> fromEnvironment();

    explicit StallProbe (std::FILE* output);
    ~StallProbe() override;

    // Called when the window has painted; the first time, a line
    // "# painted <time>" marks the moment the window could first be seen
    // (the gaps before it are the window being made and shown).
    void windowPainted();

private:
    void timerCallback() override;

    std::FILE* file;
    double lastTickMs = 0;
    bool painted = false;

    JUCE_DECLARE_NON_COPYABLE (StallProbe)
};
