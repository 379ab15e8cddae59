#pragma once

#include <juce_core/juce_core.h>

// The log file behind WriteLog: <application-data folder>/Quen/Quendariset.log
// (the application-data folder on Linux is $XDG_CONFIG_HOME or ~/.config).

// The user's application-data folder: on Linux $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config.
juce::File getApplicationDataFolder();

// The application-data folder's "Quen" subfolder, shared by the log and the
// settings file.
juce::File getQuenDataFolder();

// The size at which the log moves aside: at a line that takes it to this
// many bytes or more, Quendariset.log becomes Quendariset.log.1 (replacing
// the one there) and a new Quendariset.log starts with the banner and the
// system-information block, as at start. So the two files together stay
// below about twice this, however long the program runs.
constexpr juce::int64 logSizeLimit = 10 * 1024 * 1024;

// Opens the log: a FileLogger (replacing any earlier one) with the welcome
// message in its banner, installed as the framework's current logger, then the
// system-information block without time stamps. A folder that cannot be
// created or a file that cannot be written loses lines silently. sizeLimit
// replaces logSizeLimit (for tests).
void openApplicationLog (const juce::String& welcomeMessage, juce::int64 sizeLimit = logSizeLimit);

// The log file, and the one it last moved aside to.
juce::File applicationLogFile();
juce::File previousApplicationLogFile();

// Writes "Application Closed" without a time stamp, uninstalls and deletes the
// logger. Does nothing when no log is open.
void closeApplicationLog();

// Passes a line to the open logger as it is (no time stamp); false when no log
// is open.
bool writeRawLogLine (const juce::String& line);

// The system-information block: operating system, 64-bit, CPU vendor and
// speed, memory size, executable path; one line each, each ending in a line
// break.
juce::String buildSystemInfoBlock();

// "Mmm dd yyyy": the compiler's date of the build.
juce::String getBuildDate();
