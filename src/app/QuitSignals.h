#pragma once

// Turns SIGTERM, SIGHUP and SIGINT (a quit request from the system or the session)
// into a call of the application's systemRequestedQuit on the message thread,
// so the program shuts down in order and the log ends with
// "Application Closed". The handler only writes a byte to a pipe; the message
// loop reads it.
void installQuitSignalHandlers();
void removeQuitSignalHandlers();
