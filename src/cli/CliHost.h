#pragma once

#include "controller/ControllerHost.h"

#include <ostream>
#include <vector>

// The command-line tool's controller host: the process's steady clock, the
// wall clock for the events' time stamps, and the log on a stream (standard
// error with --verbose) or nowhere. It remembers no devices: the tool never
// reads the window's settings, so no stored leader is applied.
class CliHost : public ControllerHost
{
public:
    // log: where the controller's log lines go, each after its local time
    // stamp; nullptr drops them.
    explicit CliHost (std::ostream* log) : logStream (log) {}

    int64_t nowUs() override;
    int64_t wallClockMs() override;
    void logLine (const char* message) override;
    const std::vector<SavedDevice>& savedDevices() override { return none; }

private:
    std::ostream* logStream;
    const std::vector<SavedDevice> none;
};
