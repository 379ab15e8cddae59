#include "controller/ControllerText.h"

#include <gtest/gtest.h>
#include <cstdarg>
#include <cstring>
#include <string>

TEST (DeviceNames, CompareWithoutAsciiCase)
{
    EXPECT_TRUE (deviceNamesEqual ("Studio-1", "STUDIO-1"));
    EXPECT_TRUE (deviceNamesEqual ("", ""));
    EXPECT_FALSE (deviceNamesEqual ("Studio-1", "Studio-12"));
    EXPECT_FALSE (deviceNamesEqual ("Studio-12", "Studio-1"));
    EXPECT_FALSE (deviceNamesEqual ("Studio-1", "Studio_1"));
    // Only ASCII letters fold: '@' (0x40) and '`' (0x60) are not a case pair.
    EXPECT_FALSE (deviceNamesEqual ("a@", "a`"));
    EXPECT_FALSE (deviceNamesEqual (nullptr, "x"));
    EXPECT_FALSE (deviceNamesEqual ("x", nullptr));
    EXPECT_FALSE (deviceNamesEqual (nullptr, nullptr));
}

TEST (DeviceText, LongTextsAreCutTo31AndTerminated)
{
    char field[32];
    std::memset (field, 'x', sizeof (field));
    const std::string longName (40, 'A');
    EXPECT_TRUE (copyDeviceText (field, sizeof (field), longName.c_str()));
    EXPECT_EQ (std::string (field), std::string (31, 'A'));

    EXPECT_FALSE (copyDeviceText (field, sizeof (field), std::string (31, 'B').c_str()));
    EXPECT_EQ (std::string (field), std::string (31, 'B'));

    EXPECT_FALSE (copyDeviceText (field, sizeof (field), nullptr));
    EXPECT_EQ (std::string (field), "");
}

TEST (DeviceText, BoundedSourceNeedsNoTerminator)
{
    const char raw[4] = { 'a', 'b', 'c', 'd' };   // no NUL
    char field[32];
    EXPECT_FALSE (copyDeviceTextBounded (field, sizeof (field), raw, sizeof (raw)));
    EXPECT_EQ (std::string (field), "abcd");
    // Bytes after the terminator are cleared, so the field compares whole.
    for (std::size_t i = 4; i < sizeof (field); ++i)
        EXPECT_EQ (field[i], 0);
}

namespace
{
std::string formatted (std::size_t size, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    std::string text = formatMessage (size, format, args);
    va_end (args);
    return text;
}
} // namespace

TEST (FormatMessage, FitsOrIsCutBeforeASplitCharacter)
{
    EXPECT_EQ (formatted (16, "%s %d", "rate", 48000), "rate 48000");
    // Exactly size - 1 bytes fit; one more is cut.
    EXPECT_EQ (formatted (6, "%s", "abcde"), "abcde");
    EXPECT_EQ (formatted (6, "%s", "abcdef"), "abcde");
    // "ab" and a three-byte character (5 bytes): a cut at 4 would split it.
    EXPECT_EQ (formatted (6, "ab%s", "\xe2\x82\xac"), "ab\xe2\x82\xac");
    EXPECT_EQ (formatted (6, "ab%s!", "\xe2\x82\xac"), "ab\xe2\x82\xac");
    EXPECT_EQ (formatted (5, "ab%s", "\xe2\x82\xac"), "ab");
}
