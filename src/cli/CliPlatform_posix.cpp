// The command-line tool on POSIX: the stop signals, local time, the
// program's arguments and its own CPU time and memory (/proc).

#include "cli/CliPlatform.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace
{
std::atomic<bool> stopAsked { false };

// Taken as the program starts (static initialisation).
const double startedSeconds = std::chrono::duration<double> (std::chrono::system_clock::now().time_since_epoch()).count();

void onStopSignal (int)
{
    stopAsked = true;
}
}

void prepareProcess()
{
    // A terminal here takes UTF-8 as it is.
}

void installStopHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    // No SA_RESTART: the wait on the sockets ends with EINTR at once.
    action.sa_flags = 0;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

bool stopRequested()
{
    return stopAsked;
}

bool splitTime (std::time_t seconds, std::tm& local, std::tm& utc)
{
    return localtime_r (&seconds, &local) != nullptr && gmtime_r (&seconds, &utc) != nullptr;
}

std::vector<std::string> programArguments (int argc, char** argv)
{
    return std::vector<std::string> (argv + (argc > 0 ? 1 : 0), argv + argc);
}

void readProcessFigures (double& startSeconds, double& cpuSeconds, double& residentBytes)
{
    startSeconds = startedSeconds;
    rusage usage {};
    if (getrusage (RUSAGE_SELF, &usage) == 0)
        cpuSeconds = static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                     + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The second field of statm: resident pages.
    if (std::FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        long total = 0, resident = 0;
        if (std::fscanf (statm, "%ld %ld", &total, &resident) == 2)
            residentBytes = static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE));
        std::fclose (statm);
    }
}
