#pragma once

#include "controller/ControllerHost.h"

#include <vector>

// The window's controller host: the steady clock of the process, the
// application log (WriteLog adds the time stamp) and the devices read from
// the settings file.
class AppControllerHost : public ControllerHost
{
public:
    explicit AppControllerHost (std::vector<SavedDevice> saved) : saved (std::move (saved)) {}

    int64_t nowUs() override;
    int64_t wallClockMs() override;
    void logLine (const char* message) override;
    const std::vector<SavedDevice>& savedDevices() override { return saved; }

private:
    std::vector<SavedDevice> saved;
};
