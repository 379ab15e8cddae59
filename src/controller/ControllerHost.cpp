#include "controller/ControllerHost.h"

#include "controller/ControllerText.h"

#include <cstdarg>
#include <cstdio>

void ControllerHost::logf (const char* format, ...)
{
    if (format == nullptr)
        return;
    char message[logMessageSize];
    va_list args;
    va_start (args, format);
    const int n = std::vsnprintf (message, sizeof message, format, args);
    va_end (args);
    if (n < 0)
        message[0] = '\0';
    else if (static_cast<std::size_t> (n) >= sizeof message)   // cut: not in the middle of a character
        message[utf8PrefixLength (message, sizeof message - 1)] = '\0';
    logLine (message);
}
