#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/ControllerText.h"
#include "controller/DisplayText.h"

// Building one line of the application log (no JUCE, so it can be tested on
// its own).

// A local time with millisecond resolution, month 1-12.
struct LogTime
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The local time of a moment given in milliseconds since 1970-01-01 UTC.
LogTime logTimeFromMillis (int64_t millisSinceEpoch);

// Size of WriteLog's message and line buffers.
constexpr size_t logBufferSize = 1024;

// Writes "YYYY-MM-DD hh:mm:ss.mmm message" into line (lineSize bytes, at least
// 1), the message in its one-line display form (logLineForm). A message that does not fit is cut at a UTF-8 character boundary so that
// the whole line holds at most lineSize - 1 bytes plus its NUL. Returns the
// length of the line.
size_t formatLogLine (char* line, size_t lineSize, const LogTime& time, const char* message);
