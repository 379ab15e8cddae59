#include "cli/CliPlatform.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace
{
std::atomic<bool> stopAsked { false };

void onStopSignal (int)
{
    stopAsked = true;
}
}

void prepareProcess()
{
    // The DNS-SD compatibility library prints a warning at its first call
    // unless this is set; the tool's standard error is for its own words.
    setenv ("AVAHI_COMPAT_NOWARN", "1", 0);
}

void installStopHandlers()
{
    struct sigaction action {};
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
