/*
 * Tests the settings-value helpers: a manufacturer tag is written as 16 lower-case hex digits and
 * parsed back from looser text, a setting's text is copied into a 32-byte field without splitting
 * a UTF-8 character, and a saved device count is clamped to 0 through maxSavedDevices. Each case
 * checks the bytes that come out, not only the length.
 */
#include "app/SettingsValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Sixteen hex digits and the terminator fill the 17 bytes.
std::string tagText (const uint8_t (&tag)[8])
{
    char text[17];
    formatManufacturerTag (tag, text);
    return text;
}
}   // namespace

TEST (ManufacturerTag, QuenTagIsWrittenAsLowerCaseHexFirstByteFirst)
{
    const uint8_t quen[8] = { 'Q', 'u', 'e', 'n', 0, 0, 0, 0 };
    EXPECT_EQ (tagText (quen), "5175656e00000000");
}

TEST (ManufacturerTag, RoundTripGivesTheSameBytes)
{
    // The cases cover an all-zero tag, bytes at both ends of the range, and a single low bit.
    const uint8_t tags[][8] = {
        { 'Q', 'u', 'e', 'n', 0, 0, 0, 0 },
        { 0, 0, 0, 0, 0, 0, 0, 0 },
        { 0xff, 0xfe, 0x80, 0x7f, 0x01, 0x00, 0x10, 0xab },
        { 0, 0, 0, 0, 0, 0, 0, 1 },
    };
    for (const auto& tag : tags)
    {
        char text[17];
        formatManufacturerTag (tag, text);
        uint8_t back[8];
        parseManufacturerTag (text, back);
        EXPECT_EQ (0, std::memcmp (tag, back, 8)) << text;
    }
}

TEST (ManufacturerTag, ParsingRules)
{
    struct Case
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "5175656E00000000", "5175656e00000000" },          // upper case digits
        { "51-75-65-6e 00:00:00:00", "5175656e00000000" },   // separators skipped
        { "1", "0000000000000001" },                         // short: the number's low bytes
        { "ff", "00000000000000ff" },
        { "aa5175656e00000000", "5175656e00000000" },   // only the last 16 digits count
        { "", "0000000000000000" },
        { "xyz", "0000000000000000" },    // no digits at all
        { "0x10", "0000000000000010" },   // 'x' skipped, "010"
    };
    for (const auto& c : cases)
    {
        uint8_t tag[8];
        // Filling the tag with 0x55 first shows that parsing writes all 8 bytes, even when it
        // finds few digits or none.
        std::memset (tag, 0x55, sizeof tag);
        parseManufacturerTag (c.text, tag);
        EXPECT_EQ (tagText (tag), c.expected) << c.text;
    }

    uint8_t tag[8];
    std::memset (tag, 0x55, sizeof tag);
    // A null text reads like one without digits: all zero.
    parseManufacturerTag (nullptr, tag);
    EXPECT_EQ (tagText (tag), "0000000000000000");
}

TEST (SettingText, ShortTextsAreCopiedWhole)
{
    char field[32];
    // The 'X' fill shows that the copy writes its own terminator.
    std::memset (field, 'X', sizeof field);
    copySettingText (field, "Studio-1");
    EXPECT_STREQ (field, "Studio-1");

    copySettingText (field, nullptr);
    EXPECT_STREQ (field, "");

    // Thirty-one bytes is the most that fits with the terminator.
    const std::string thirtyOne (31, 'n');
    copySettingText (field, thirtyOne.c_str());
    EXPECT_EQ (std::string (field), thirtyOne);
}

TEST (SettingText, TextsOf32BytesOrMoreAreCutTo31)
{
    char field[32];
    copySettingText (field, std::string (32, 'a').c_str());
    EXPECT_EQ (std::string (field), std::string (31, 'a'));
    copySettingText (field, std::string (300, 'b').c_str());
    EXPECT_EQ (std::string (field), std::string (31, 'b'));
    EXPECT_EQ (field[31], '\0');

    // 30 ASCII bytes then a 2-byte character: the character would end at byte
    // 32, so it is left out rather than cut in half.
    std::string utf8 (30, 'c');
    // Thirty bytes and the 2-byte character come to 32, leaving no room for the terminator.
    utf8 += "\xc3\xa9";
    copySettingText (field, utf8.c_str());
    EXPECT_EQ (std::string (field), std::string (30, 'c'));
}

TEST (SavedDeviceCount, ClampedToTheTable)
{
    EXPECT_EQ (clampSavedDeviceCount (-5), 0);
    EXPECT_EQ (clampSavedDeviceCount (0), 0);
    EXPECT_EQ (clampSavedDeviceCount (3), 3);
    EXPECT_EQ (clampSavedDeviceCount (16), 16);   // a file of the 16-row table reads as before
    EXPECT_EQ (clampSavedDeviceCount (17), 17);
    EXPECT_EQ (clampSavedDeviceCount (maxSavedDevices), maxSavedDevices);
    EXPECT_EQ (clampSavedDeviceCount (maxSavedDevices + 1), maxSavedDevices);
    // The largest int clamps to the limit as well.
    EXPECT_EQ (clampSavedDeviceCount (2147483647), maxSavedDevices);
}
