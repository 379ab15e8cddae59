#include "cli/CliHost.h"

#include "cli/CliOutput.h"

#include <chrono>
#include <string>

int64_t CliHost::nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
}

int64_t CliHost::wallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

void CliHost::logLine (const char* message)
{
    if (logStream == nullptr || message == nullptr)
        return;
    std::string line (message);
    // Some of the controller's lines end with a line break of their own.
    while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    *logStream << readableTime (localTime (wallClockMs())) << " " << line << std::endl;
}
