#pragma once

#include "app/TableDump.h"

#include <functional>

// What asks for a dump: SIGUSR1 (POSIX) or a request file (Windows). Calls
// dump on the message thread.
class TableDump::Trigger
{
public:
    Trigger (std::function<void()> dump, const juce::File& file);
    ~Trigger();

private:
    struct State;
    std::unique_ptr<State> state;
};
