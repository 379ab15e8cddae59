#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// What the command-line tool needs of the system, one implementation per
// platform (CliPlatform_posix.cpp, CliPlatform_win.cpp).

// Prepares the process: the console takes UTF-8 (Windows).
void prepareProcess();

// From now on SIGINT and SIGTERM (Windows: Ctrl+C, Ctrl+Break and closing
// the console) only ask the program to stop; stopRequested() says whether
// one came. A wait on sockets returns early for it on POSIX; on Windows the
// driver looks at least every CliDriver::longestWaitUs.
void installStopHandlers();
bool stopRequested();

// The calendar fields of a moment (seconds since 1970, UTC) in the
// computer's local time zone and in UTC; false when the system cannot tell.
bool splitTime (std::time_t seconds, std::tm& local, std::tm& utc);

// The program's arguments after its name, in UTF-8 (on Windows from the
// process's wide command line, whatever the console's code page).
std::vector<std::string> programArguments (int argc, char** argv);

// The process's start (seconds since 1970), the CPU time it has used
// (seconds) and its resident memory (bytes); each left as it is where the
// system does not tell.
void readProcessFigures (double& startSeconds, double& cpuSeconds, double& residentBytes);
