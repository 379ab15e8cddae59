// The command-line tool's clocks (steady and wall) and its log lines on a
// stream, each after its local time.

#include "cli/CliHost.h"

#include "cli/CliOutput.h"
#include "controller/DisplayText.h"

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
    *logStream << readableTime (localTime (wallClockMs())) << " " << logLineForm (message).str() << std::endl;
}
