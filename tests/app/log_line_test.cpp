#include "app/LogLine.h"

#include "env_compat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
// Runs the body with the local time zone set to tz, restoring it afterwards.
struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* tz)
    {
        if (const char* old = std::getenv ("TZ"))
        {
            hadOld = true;
            oldValue = old;
        }
        setenv ("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadOld)
            setenv ("TZ", oldValue.c_str(), 1);
        else
            unsetenv ("TZ");
        tzset();
    }
    bool hadOld = false;
    std::string oldValue;
};

std::string line (const LogTime& t, const char* message, size_t size = logBufferSize)
{
    std::string buffer (size, 'X');
    const size_t n = formatLogLine (buffer.data(), size, t, message);
    EXPECT_EQ (buffer[n], '\0');
    return std::string (buffer.c_str());
}

const LogTime june7 { 2025, 6, 7, 14, 3, 7, 45 };
}   // namespace

TEST (LogLine, FormatsStampAndMessage)
{
    EXPECT_EQ (line (june7, "Adding new device (Studio-1)"), "2025-06-07 14:03:07.045 Adding new device (Studio-1)");
    EXPECT_EQ (line (june7, ""), "2025-06-07 14:03:07.045 ");
    EXPECT_EQ (line (june7, nullptr), "2025-06-07 14:03:07.045 ");
}

// A name off the network cannot forge a second, time-stamped line, nor put
// a control sequence or a bad byte into the file.
TEST (LogLine, OneMessageIsOneLineOfValidText)
{
    EXPECT_EQ (line (june7, "Adding new device (Evil\n2025-06-07 14:03:08.000 Device offline (FOH))"),
               "2025-06-07 14:03:07.045 Adding new device (Evil\\x0a2025-06-07 14:03:08.000 Device offline (FOH))");
    EXPECT_EQ (line (june7, "Error sending config: Invalid State\n"),
               "2025-06-07 14:03:07.045 Error sending config: Invalid State");
    EXPECT_EQ (line (june7, "(\x1B[2J\rA\xC0\x80)"), "2025-06-07 14:03:07.045 (\\x1b[2J\\x0dA\xEF\xBF\xBD\xEF\xBF\xBD)");
}

TEST (LogLine, LocalTimeMonthsAreOneBasedAndPadded)
{
    ScopedTimeZone utc ("UTC");
    struct Case
    {
        int64_t millis;
        const char* expected;
    } cases[] = {
        { 1735689600000LL, "2025-01-01 00:00:00.000 m" },   // January shows 01
        { 1767225599999LL, "2025-12-31 23:59:59.999 m" },   // December shows 12
        { 1749304987045LL, "2025-06-07 14:03:07.045 m" },
#if ! defined(_WIN32)                            // the Windows C library converts no time before 1970
        { -1LL, "1969-12-31 23:59:59.999 m" },   // before the epoch: no negative ms
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ (line (logTimeFromMillis (c.millis), "m"), c.expected) << c.millis;
}

TEST (LogLine, LocalTimeFollowsTheTimeZone)
{
#if defined(_WIN32)
    // The Windows C library's TZ takes no summer-time rules: a fixed offset.
    ScopedTimeZone moscow ("MSK-3");
    EXPECT_EQ (line (logTimeFromMillis (1749304987045LL), "m"), "2025-06-07 17:03:07.045 m");
#else
    ScopedTimeZone berlin ("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ (line (logTimeFromMillis (1749304987045LL), "m"), "2025-06-07 16:03:07.045 m");
#endif
}

TEST (LogLine, LongMessageIsCutSoTheLineFitsIn1023Bytes)
{
    const std::string longMessage (5000, 'a');
    const std::string l = line (june7, longMessage.c_str());
    EXPECT_EQ (l.size(), 1023u);
    EXPECT_EQ (l.substr (0, 24), "2025-06-07 14:03:07.045 ");
    EXPECT_EQ (l.substr (24), std::string (999, 'a'));

    // Exactly fitting message is kept whole; one more byte is cut.
    EXPECT_EQ (line (june7, std::string (999, 'b').c_str()).size(), 1023u);
    EXPECT_EQ (line (june7, std::string (1000, 'b').c_str()).size(), 1023u);
}

TEST (LogLine, CutNeverSplitsAUtf8Character)
{
    // 998 ASCII bytes then a 3-byte character: only 1 byte of room is left,
    // so the character goes whole.
    std::string message (998, 'a');
    message += "\xe2\x82\xac";   // euro sign
    const std::string l = line (june7, message.c_str());
    EXPECT_EQ (l.size(), 24u + 998u);

    // A 2-byte character that just fits stays.
    std::string fits (997, 'a');
    fits += "\xc3\xa9";
    EXPECT_EQ (line (june7, fits.c_str()).size(), 1023u);
}

TEST (LogLine, TinyBuffersStayTerminated)
{
    EXPECT_EQ (line (june7, "hello", 1), "");
    EXPECT_EQ (line (june7, "hello", 10), "2025-06-0");
    EXPECT_EQ (line (june7, "hello", 27), "2025-06-07 14:03:07.045 he");
}

TEST (Utf8Prefix, DropsOnlyAnIncompleteLastCharacter)
{
    struct Case
    {
        const char* text;
        size_t length;
        size_t expected;
    } cases[] = {
        { "abc", 3, 3 },
        { "", 0, 0 },
        { "a\xc3\xa9", 3, 3 },          // complete 2-byte
        { "a\xc3\xa9", 2, 1 },          // lead byte only
        { "\xe2\x82\xac", 2, 0 },       // 3-byte, one continuation missing
        { "\xf0\x9f\x8e\xb5", 3, 0 },   // 4-byte, one missing
        { "\xf0\x9f\x8e\xb5", 4, 4 },
        { "\x80\x80", 2, 2 },   // stray continuation bytes: left alone
        { "a\xff", 2, 2 },      // invalid byte: left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ (utf8PrefixLength (c.text, c.length), c.expected) << c.text;
}
