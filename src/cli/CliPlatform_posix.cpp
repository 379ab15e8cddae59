#include "cli/CliPlatform.h"

#include <atomic>
#include <csignal>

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
