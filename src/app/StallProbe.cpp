// The stall probe: a timer writing the gaps between its ticks.

#include "app/StallProbe.h"

#include <chrono>
#include <cstdlib>

namespace
{
// The steady clock, so that setting the wall clock cannot create or hide a gap.
double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}
}

std::unique_ptr<StallProbe> StallProbe::fromEnvironment()
{
    const char* path = std::getenv ("QUEN_STALL_PROBE");
    // An unset or empty variable means no probe.
    if (path == nullptr || *path == '\0')
        return nullptr;
    std::FILE* f = std::fopen (path, "w");
    if (f == nullptr)
        return nullptr;
    return std::make_unique<StallProbe> (f);
}

StallProbe::StallProbe (std::FILE* output) : file (output)
{
    // The first tick's gap is measured from construction.
    lastTickMs = steadyMs();
    startTimer (16);
}

StallProbe::~StallProbe()
{
    stopTimer();
    std::fclose (file);
}

void StallProbe::windowPainted()
{
    if (painted)
        return;
    painted = true;
    std::fprintf (file, "# painted %.3f\n", steadyMs());
    std::fflush (file);
}

void StallProbe::timerCallback()
{
    const double now = steadyMs();
    // Ticks at 1000.000 and 1016.500 write "1016.500 16.500". The flush after each line keeps the
    // file complete even if the process is killed.
    std::fprintf (file, "%.3f %.3f\n", now, now - lastTickMs);
    std::fflush (file);
    lastTickMs = now;
}
