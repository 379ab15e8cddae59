#include "app/LogLine.h"

#include <cstdio>
#include <cstring>
#include <ctime>

LogTime logTimeFromMillis (int64_t millisSinceEpoch)
{
    int64_t seconds = millisSinceEpoch / 1000;
    int millis = (int) (millisSinceEpoch % 1000);
    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }

    const time_t t = (time_t) seconds;
    struct tm local {};
    LogTime result;
   #if defined (_WIN32)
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

size_t utf8PrefixLength (const char* text, size_t length)
{
    if (length == 0)
        return 0;

    // Walk back over continuation bytes (10xxxxxx) to the lead byte of the
    // last character and check whether that character is complete.
    size_t lead = length;
    size_t continuation = 0;
    while (lead > 0 && continuation < 4)
    {
        const unsigned char c = (unsigned char) text[lead - 1];
        if ((c & 0xC0) != 0x80)
            break;
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return length; // only continuation bytes: not UTF-8, leave it alone

    const unsigned char c = (unsigned char) text[lead - 1];
    size_t needed;
    if (c < 0x80)
        needed = 0;
    else if ((c & 0xE0) == 0xC0)
        needed = 1;
    else if ((c & 0xF0) == 0xE0)
        needed = 2;
    else if ((c & 0xF8) == 0xF0)
        needed = 3;
    else
        return length; // not a lead byte: invalid UTF-8, cut nothing more

    if (continuation >= needed)
        return length;
    return lead - 1; // the last character is incomplete: drop it
}

size_t formatLogLine (char* line, size_t lineSize, const LogTime& t, const char* message)
{
    if (line == nullptr || lineSize == 0)
        return 0;
    if (message == nullptr)
        message = "";

    char stamp[64];
    int stampLength = std::snprintf (stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ",
                                     t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    if (stampLength < 0)
        stampLength = 0;
    size_t used = (size_t) stampLength < sizeof stamp ? (size_t) stampLength : sizeof stamp - 1;
    if (used > lineSize - 1)
        used = lineSize - 1;
    std::memcpy (line, stamp, used);

    size_t messageLength = std::strlen (message);
    const size_t room = lineSize - 1 - used;
    if (messageLength > room)
        messageLength = utf8PrefixLength (message, room);
    std::memcpy (line + used, message, messageLength);
    used += messageLength;
    line[used] = '\0';
    return used;
}
