/*
 * Checks displayForm, the form a device name takes wherever it is shown. Invalid UTF-8 is replaced
 * byte by byte with U+FFFD. Control characters, C1 ones included, become backslash-x hex escapes,
 * and backslashes are left as they are. Every case must also pass isStrictUtf8, hold no control
 * bytes and come back unchanged from a second pass. The remaining tests bound how far displayForm
 * reads, show that strictUtf8 keeps line breaks that displayForm escapes, and count terminal
 * columns with displayWidth.
 */
#include "controller/DisplayText.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
const std::string replacement = "\xEF\xBF\xBD";   // U+FFFD

// One name case: a label for failure traces, the raw bytes a device reports, and the exact text
// that must be shown for them.
struct Case
{
    const char* what;
    std::string bytes;
    std::string shown;
};

// Byte strings a device can report as its name, and what the table, the log
// and every other sink show for them.
const Case hostileNames[] = {
    { "plain ASCII", "Stagebox-08", "Stagebox-08" },
    { "valid two- to four-byte characters", "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5",
      "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5" },
    { "overlong NUL", std::string ("A\xC0\x80Z"), "A" + replacement + replacement + "Z" },
    { "overlong pair", "A\xC1\xBFZ", "A" + replacement + replacement + "Z" },
    { "overlong three-byte slash", "\xE0\x80\xAF", replacement + replacement + replacement },
    { "lone continuation byte", "A\x80Z", "A" + replacement + "Z" },
    { "surrogate half", "\xED\xA0\x80", replacement + replacement + replacement },
    { "above U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement },
    { "F5 and FF are never lead bytes", "\xF5\xFF", replacement + replacement },
    { "sequence cut by the end", "Amp\xE6\x97", "Amp" + replacement },
    { "sequence cut by ASCII", "\xE6\x97Z", replacement + "Z" },
    { "terminal title", "\x1B]0;pwned\x07", "\\x1b]0;pwned\\x07" },
    { "clear screen", "\x1B[2J", "\\x1b[2J" },
    { "carriage return and newline", "A\rB\nC\t", "A\\x0dB\\x0aC\\x09" },
    { "DEL", "A\x7F", "A\\x7f" },
    { "C1 control (NEL) in UTF-8", "A\xC2\x85Z", "A\\x85Z" },
    { "backslash stays", "a\\x1b", "a\\x1b" },
};
}

TEST (DisplayForm, HostileNamesShowValidUtf8WithoutControls)
{
    for (const auto& c : hostileNames)
    {
        // Labels any failure in this iteration with the case's description.
        SCOPED_TRACE (c.what);
        const auto shown = displayForm (c.bytes);
        EXPECT_EQ (shown.str(), c.shown);
        EXPECT_TRUE (isStrictUtf8 (shown.str().data(), shown.str().size()));
        // Bytes from 0x80 up may remain because they belong to valid UTF-8 characters; only C0
        // bytes and DEL are forbidden.
        for (const char ch : shown.str())
            EXPECT_FALSE (static_cast<unsigned char> (ch) < 0x20 || ch == 0x7F);
        // A display form passes the check unchanged.
        EXPECT_EQ (displayForm (shown.str()).str(), shown.str());
    }
}

TEST (DisplayForm, ReadsNoFurtherThanItIsAllowed)
{
    // With no NUL in the field, displayForm must stop at the given length of 4 rather than read
    // past it.
    const char field[4] = { 'a', 'b', 'c', 'd' };   // no NUL
    EXPECT_EQ (displayForm (field, sizeof field).str(), "abcd");
    // A NUL inside the allowed length still ends the text: 5 bytes are allowed, but only "ab" is
    // shown.
    EXPECT_EQ (displayForm ("ab\0cd", 5).str(), "ab");
    EXPECT_EQ (displayForm (nullptr).str(), "");
    // A lead byte at the end of the allowed bytes is cut, not completed from beyond.
    EXPECT_EQ (displayForm ("\xC3\xA9", 1).str(), replacement);
}

TEST (DisplayForm, StrictUtf8KeepsLineBreaksAndMendsBadBytes)
{
    EXPECT_EQ (strictUtf8 ("one\ntwo"), "one\ntwo");
    EXPECT_EQ (strictUtf8 ("bad \xC0\x80"), "bad " + replacement + replacement);
    // ED BF BF encodes a surrogate and is rejected, while EE 80 80, the first code point after the
    // surrogate range, is accepted.
    EXPECT_FALSE (isStrictUtf8 ("\xED\xBF\xBF", 3));
    EXPECT_TRUE (isStrictUtf8 ("\xEE\x80\x80", 3));
}

TEST (DisplayForm, WidthCountsTerminalColumns)
{
    EXPECT_EQ (displayWidth ("Amp-3"), 5u);
    // Each of the two wide characters takes two columns, so the width is 2 × 2 = 4.
    EXPECT_EQ (displayWidth ("\xE6\x97\xA5\xE6\x9C\xAC"), 4u);   // two wide characters
    // The combining mark adds no column, so the width is 1.
    EXPECT_EQ (displayWidth ("e\xCC\x81"), 1u);                  // e and a combining acute
    EXPECT_EQ (displayWidth ("Caf\xC3\xA9"), 4u);
}
