// Quit signals on POSIX: SIGTERM, SIGHUP and SIGINT through a pipe.

#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int quitPipe[2] = { -1, -1 };

void onQuitSignal (int)
{
    const int savedErrno = errno;
    const char byte = 'q';
    if (quitPipe[1] >= 0)
        (void) ::write (quitPipe[1], &byte, 1);
    errno = savedErrno;
}

void onQuitPipeReadable (int fd)
{
    char buffer[16];
    while (::read (fd, buffer, sizeof buffer) > 0)
    {
    }
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
}   // namespace

void installQuitSignalHandlers()
{
    if (quitPipe[0] >= 0)
        return;
    if (::pipe (quitPipe) != 0)
    {
        quitPipe[0] = quitPipe[1] = -1;
        return;
    }
    for (int fd : quitPipe)
    {
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], onQuitPipeReadable);

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

void removeQuitSignalHandlers()
{
    // The handlers stay: a quit request that comes while the program is
    // already shutting down only writes to the pipe, which nobody reads any
    // more, so the shutdown runs to its end.
    if (quitPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
}
