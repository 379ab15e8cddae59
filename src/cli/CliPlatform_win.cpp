// The command-line tool on Windows: a UTF-8 console, Ctrl+C and closing the
// console as a stop, local time, the arguments as UTF-8 from the wide
// command line, and the process's own times and memory.

#include "cli/CliPlatform.h"

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

namespace
{
std::atomic<bool> stopAsked { false };

BOOL WINAPI onConsoleControl (DWORD type)
{
    switch (type)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            stopAsked = true;
            // Handled: the program ends by itself, in order. (After a
            // close, the system ends it anyway some seconds later.)
            return TRUE;
        default: return FALSE;
    }
}
}

void prepareProcess()
{
    // Device names and the events' arrows are UTF-8. The console's code page
    // belongs to the console, not to this program: it is put back at exit.
    static UINT consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP (CP_UTF8))
        std::atexit ([] { SetConsoleOutputCP (consoleCodePage); });
}

void installStopHandlers()
{
    SetConsoleCtrlHandler (&onConsoleControl, TRUE);
}

bool stopRequested()
{
    return stopAsked;
}

bool splitTime (std::time_t seconds, std::tm& local, std::tm& utc)
{
    return localtime_s (&local, &seconds) == 0 && gmtime_s (&utc, &seconds) == 0;
}

std::vector<std::string> programArguments (int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW (GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string> (argv + (argc > 0 ? 1 : 0), argv + argc);

    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
    {
        const int size = WideCharToMultiByte (CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg (size > 0 ? static_cast<std::size_t> (size) : 1, '\0');
        if (size > 0)
            WideCharToMultiByte (CP_UTF8, 0, wide[i], -1, &arg[0], size, nullptr, nullptr);
        arg.resize (arg.size() - 1);   // the terminator
        args.push_back (arg);
    }
    LocalFree (wide);
    return args;
}

void readProcessFigures (double& startSeconds, double& cpuSeconds, double& residentBytes)
{
    // FILETIMEs count 100 ns; the calendar one from 1601.
    constexpr double ticksPerSecond = 1e7;
    constexpr double secondsFrom1601To1970 = 11644473600.0;
    auto value = [] (const FILETIME& t)
    { return static_cast<double> ((static_cast<uint64_t> (t.dwHighDateTime) << 32) | t.dwLowDateTime); };
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user))
    {
        startSeconds = value (created) / ticksPerSecond - secondsFrom1601To1970;
        cpuSeconds = (value (kernel) + value (user)) / ticksPerSecond;
    }
    PROCESS_MEMORY_COUNTERS memory {};
    if (GetProcessMemoryInfo (GetCurrentProcess(), &memory, sizeof memory))
        residentBytes = static_cast<double> (memory.WorkingSetSize);
}
