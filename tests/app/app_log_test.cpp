// The log file while the program runs for a long time: it moves aside at its
// size limit and starts afresh, so it never grows without bound.

#include "app/AppLog.h"
#include "app/WriteLog.h"
#include "ui/juce_test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// The file's lines that hold something, without their line breaks.
juce::StringArray linesOf (const juce::File& f)
{
    juce::StringArray lines;
    lines.addLines (f.loadFileAsString());
    lines.removeEmptyStrings (false);
    return lines;
}

// The number n of the first and last "line n ..." of a file.
std::pair<int, int> numberedRange (const juce::StringArray& lines)
{
    int first = -1, last = -1;
    for (const auto& l : lines)
    {
        const int at = l.indexOf (" line ");
        if (at < 0)
            continue;
        const int n = l.substring (at + 6).getIntValue();
        first = first < 0 ? n : first;
        last = n;
    }
    return { first, last };
}

// A new log file: the framework's banner with the welcome message, then the
// system-information block.
void expectFreshStart (const juce::StringArray& lines, const juce::String& welcome)
{
    ASSERT_GE (lines.size(), 9);
    EXPECT_TRUE (lines[0].startsWith ("*****"));
    EXPECT_EQ (lines[1], welcome);
    EXPECT_TRUE (lines[2].startsWith ("Log started: "));
    EXPECT_TRUE (lines[3].startsWith ("Operating system: "));
    EXPECT_TRUE (lines[8].startsWith ("Current executable file: "));
}
}

TEST (ApplicationLog, MovesAsideAtItsLimitKeepingOneOldFile)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    setenv ("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);

    constexpr juce::int64 limit = 8 * 1024;
    const juce::String welcome = "Quendariset test";
    openApplicationLog (welcome, limit);
    const juce::File log = applicationLogFile(), old = previousApplicationLogFile();
    EXPECT_EQ (log.getParentDirectory(), folder.getFile().getChildFile ("Quen"));
    EXPECT_EQ (old.getFileName(), "Quendariset.log.1");

    // About 40 lines fill a file: five files' worth.
    const std::string padding (160, 'x');
    int firstKept = -1;
    for (int n = 0; n < 200; ++n)
    {
        WriteLog ("line %d %s", n, padding.c_str());
        ASSERT_LT (log.getSize(), limit + 256) << n;
        if (old.existsAsFile())
        {
            ASSERT_LT (old.getSize(), limit + 256) << n;
            const int first = numberedRange (linesOf (old)).first;
            EXPECT_GE (first, firstKept) << n;   // replaced by newer ones only
            firstKept = first;
        }
    }
    closeApplicationLog();
    unsetenv ("XDG_CONFIG_HOME");

    // Two files, each starting afresh; the old one ends where the new one
    // begins, no line lost in between.
    EXPECT_EQ (log.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 2);
    const auto newer = linesOf (log), older = linesOf (old);
    expectFreshStart (newer, welcome);
    expectFreshStart (older, welcome);
    const auto [olderFirst, olderLast] = numberedRange (older);
    const auto [newerFirst, newerLast] = numberedRange (newer);
    EXPECT_GT (olderFirst, 100);
    EXPECT_EQ (newerFirst, olderLast + 1);
    EXPECT_EQ (newerLast, 199);
    EXPECT_EQ (newer[newer.size() - 1], "Application Closed");
    folder.getFile().deleteRecursively();
}
