#pragma once

// The application's log: one time-stamped line per call, appended to
// <application-data folder>/Quen/Quendariset.log by the application's logger
// (see AppLog.h).
//
// WriteLog may be called only while the log is open, that is between
// openApplicationLog in the application's initialise and closeApplicationLog
// in its shutdown; outside that span the call writes nothing.
//
// Example: WriteLog ("Adding new device (%s)", name) writes
//   2025-06-07 14:03:07.045 Adding new device (Studio-1)
// A message too long for the line is cut so that the whole line (time stamp
// included) holds at most 1023 bytes.
void WriteLog (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;
