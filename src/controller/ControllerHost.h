#pragma once

#include "controller/SavedDevice.h"

#include <cstdint>
#include <vector>

// What the controller needs from the program around it: a steady clock, a
// place for its log lines and the devices remembered from earlier runs. The
// window's application and the command-line tool implement it; tests give a
// fake clock and collect the lines.
class ControllerHost
{
public:
    virtual ~ControllerHost() = default;

    // Microseconds on a steady clock: every limit, deadline and timer of the
    // controller is measured on it (the wall clock may step at any time).
    virtual int64_t nowUs() = 0;

    // Milliseconds since 1970 (UTC) on the wall clock: only for times a
    // person reads (the events' time stamps), never for a limit.
    virtual int64_t wallClockMs() = 0;

    // One line of the log, without its time stamp (the host adds one).
    virtual void logLine (const char* message) = 0;

    // The devices remembered from earlier runs, in their saved order.
    virtual const std::vector<SavedDevice>& savedDevices() = 0;

    // printf-style: formats into one line (at most logMessageSize - 1 bytes,
    // cut at a character boundary) and hands its display form (one line,
    // valid UTF-8, control characters escaped) to logLine.
    void logf (const char* format, ...)
#if defined(__GNUC__)
        __attribute__ ((format (printf, 2, 3)))
#endif
        ;

    double nowMs()
    {
        return static_cast<double> (nowUs()) / 1000.0;
    }

    static constexpr int logMessageSize = 1024;
};
