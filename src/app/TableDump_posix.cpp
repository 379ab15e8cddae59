// The table dump asked for by SIGUSR1.

#include "app/TableDump_platform.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// The signal handler only writes a byte to a pipe; the message loop reads it
// and writes the table.
namespace
{
// Created by the first Trigger and never closed; later Triggers reuse it.
int dumpPipe[2] = { -1, -1 };
// Points into the newest Trigger's State, or is null when none is live.
std::function<void()>* dumpNow = nullptr;

void onDumpSignal (int)
{
    // Restoring errno keeps the interrupted code from seeing the write's error.
    const int savedErrno = errno;
    const char byte = 'd';
    // The pipe is non-blocking, so with the pipe full the byte is dropped rather than the handler
    // stalling.
    if (dumpPipe[1] >= 0)
        (void) ::write (dumpPipe[1], &byte, 1);
    errno = savedErrno;
}

void onDumpPipeReadable (int fd)
{
    char buffer[16];
    // Drains every byte, so several signals that arrive before the loop runs give one dump.
    while (::read (fd, buffer, sizeof buffer) > 0)
    {
    }
    if (dumpNow != nullptr && *dumpNow)
        (*dumpNow)();
}
}

struct TableDump::Trigger::State
{
    std::function<void()> dump;
    struct sigaction previous
    {
    };
};

TableDump::Trigger::Trigger (std::function<void()> dump, const juce::File&) : state (std::make_unique<State>())
{
    state->dump = std::move (dump);
    if (dumpPipe[0] < 0)
    {
        if (::pipe (dumpPipe) != 0)
        {
            dumpPipe[0] = dumpPipe[1] = -1;
            // No handler is installed, and since dumpPipe stays -1 the destructor does nothing.
            return;
        }
        for (int fd : dumpPipe)
        {
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // The Trigger made last takes over the dump.
    dumpNow = &state->dump;
    juce::LinuxEventLoop::registerFdCallback (dumpPipe[0], onDumpPipeReadable);

    struct sigaction action
    {
    };
    action.sa_handler = onDumpSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Keeps the previous action, which the destructor puts back.
    sigaction (SIGUSR1, &action, &state->previous);
}

TableDump::Trigger::~Trigger()
{
    if (dumpPipe[0] < 0)
        return;
    // Putting the old action back first stops new bytes from arriving before the callback is
    // unregistered and dumpNow is cleared.
    sigaction (SIGUSR1, &state->previous, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (dumpPipe[0]);
    dumpNow = nullptr;
}
