// The host's printf-style log line, formatted and made safe to show.

#include "controller/ControllerHost.h"

#include "controller/ControllerText.h"
#include "controller/DisplayText.h"

#include <cstdarg>

void ControllerHost::logf (const char* format, ...)
{
    if (format == nullptr)
        return;
    char message[logMessageSize];
    va_list args;
    va_start (args, format);
    formatMessage (message, sizeof message, format, args);
    va_end (args);
    logLine (logLineForm (message).c_str());
}
