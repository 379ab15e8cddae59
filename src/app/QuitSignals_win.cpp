// Quit requests on Windows.

#include "app/QuitSignals.h"

// On Windows a quit request from the system (log-off, shut-down, the task
// manager's "End task") reaches the window as a message, and the framework
// turns it into systemRequestedQuit by itself: nothing to install.
void installQuitSignalHandlers()
{
}
void removeQuitSignalHandlers()
{
}
