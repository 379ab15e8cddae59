// The host's printf-style log line, formatted and made safe to show.

#include "controller/ControllerHost.h"

#include "controller/ControllerText.h"
#include "controller/DisplayText.h"

#include <cstdarg>

void ControllerHost::logf (const char* format, ...)
{
    if (format == nullptr)
        return;
    va_list args;
    va_start (args, format);
    const std::string message = formatMessage (logMessageSize, format, args);
    va_end (args);
    logLine (logLineForm (message.c_str()).c_str());
}
