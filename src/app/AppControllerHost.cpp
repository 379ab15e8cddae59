// The window's controller host: clock, log and saved devices.

#include "app/AppControllerHost.h"

#include "app/WriteLog.h"

#include <chrono>

int64_t AppControllerHost::nowUs()
{
    using namespace std::chrono;
    // The steady clock only moves forward and ignores changes to the system time; its zero point
    // is arbitrary.
    return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
}

int64_t AppControllerHost::wallClockMs()
{
    using namespace std::chrono;
    // Milliseconds since 1970 UTC; unlike nowUs this follows changes to the system time.
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

void AppControllerHost::logLine (const char* message)
{
    // Passing the message through "%s" keeps any percent sign in it from being read as a format.
    WriteLog ("%s", message);
}
