// One line of the application log, built without the framework.

#include "app/LogLine.h"

#include <cstdio>
#include <cstring>
#include <ctime>

LogTime logTimeFromMillis (int64_t millisSinceEpoch)
{
    // Division truncates toward zero, so a moment before 1970 leaves a negative remainder; it is
    // moved into 0 to 999 by borrowing a second, e.g. -1500 ms becomes second -2 and 500 ms.
    int64_t seconds = millisSinceEpoch / 1000;
    int millis = (int) (millisSinceEpoch % 1000);
    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }

    const time_t t = (time_t) seconds;
    struct tm local
    {
    };
    // When the conversion fails, the result keeps all its fields at zero.
    LogTime result;
#if defined(_WIN32)
    // The reentrant forms fill a local struct, so calls on several threads do not share one static
    // buffer.
    if (localtime_s (&local, &t) != 0)
        return result;
#else
    if (localtime_r (&t, &local) == nullptr)
        return result;
#endif

    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.millisecond = millis;
    return result;
}

size_t formatLogLine (char* line, size_t lineSize, const LogTime& t, const char* message)
{
    // A null or zero-sized line gets nothing written and 0 returned; a null message is logged as
    // empty, giving the time stamp alone.
    if (line == nullptr || lineSize == 0)
        return 0;
    if (message == nullptr)
        message = "";

    char stamp[64];
    int stampLength = std::snprintf (stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day,
                                     t.hour, t.minute, t.second, t.millisecond);
    if (stampLength < 0)
        stampLength = 0;
    // snprintf returns the length it wanted; it is clamped to what stamp holds, then to the line
    // less one byte kept for the NUL.
    size_t used = (size_t) stampLength < sizeof stamp ? (size_t) stampLength : sizeof stamp - 1;
    if (used > lineSize - 1)
        used = lineSize - 1;
    std::memcpy (line, stamp, used);

    // Whatever the message holds, the line is one line of valid UTF-8.
    const DisplayText text = logLineForm (message);
    size_t messageLength = text.str().size();
    // No underflow here: used was already capped at lineSize - 1.
    const size_t room = lineSize - 1 - used;
    if (messageLength > room)
        messageLength = utf8PrefixLength (text.c_str(), room);
    std::memcpy (line + used, text.c_str(), messageLength);
    used += messageLength;
    line[used] = '\0';
    return used;
}
