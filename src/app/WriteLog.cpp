// WriteLog and the logger that keeps the log file open.

#include "app/WriteLog.h"

#include "app/AppLog.h"
#include "app/LogLine.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The framework's file logger opens the file, writes, syncs it to the disk
// and closes it for every line; a status flood logs thousands of lines a
// second. This one keeps the file open from the banner on (written by the
// framework's logger, as before) and hands each line to the system in one
// unbuffered write, so that the file is complete at any moment (a crash
// loses nothing written) without a sync to the disk per line.
class KeptOpenFileLogger : public juce::FileLogger
{
public:
    KeptOpenFileLogger (const juce::File& file, const juce::String& welcomeMessage)
        : juce::FileLogger (file, welcomeMessage),
          stream (file, unbuffered)
    {
    }

    void logMessage (const juce::String& message) override
    {
        if (! stream.openedOk())
        {
            juce::FileLogger::logMessage (message);
            return;
        }
        const juce::ScopedLock lock (streamLock);
        stream << (message + juce::newLine);
    }

private:
    static constexpr size_t unbuffered = 0;

    juce::CriticalSection streamLock;
    juce::FileOutputStream stream;   // appends
};

std::unique_ptr<juce::FileLogger> applicationLogger;
// What a new log file starts with, the size at which it moves aside, and
// how many bytes it holds (counted as lines go in, not asked of the file
// system for every line).
juce::String logWelcomeMessage;
juce::int64 logLimit = logSizeLimit;
juce::int64 logBytes = 0;

// A new logger on the log file: the framework's banner, then the
// system-information block.
void startLogger()
{
    juce::Logger::setCurrentLogger (nullptr);
    applicationLogger.reset();
    applicationLogger = std::make_unique<KeptOpenFileLogger> (applicationLogFile(), logWelcomeMessage);
    juce::Logger::setCurrentLogger (applicationLogger.get());
    applicationLogger->logMessage (buildSystemInfoBlock());
    logBytes = applicationLogFile().getSize();
}

// Passes one line to the logger; at the limit the file moves aside and a new
// one starts.
void logMessage (const juce::String& line)
{
    applicationLogger->logMessage (line);
    logBytes += static_cast<juce::int64> (line.getNumBytesAsUTF8() + std::strlen (juce::NewLine::getDefault()));
    if (logBytes < logLimit)
        return;

    juce::Logger::setCurrentLogger (nullptr);
    applicationLogger.reset();
    applicationLogFile().moveFileTo (previousApplicationLogFile());
    startLogger();
}
}

juce::File getApplicationDataFolder()
{
#if JUCE_LINUX
    // The framework's look-up reads only ~/.config/user-dirs.dirs; the
    // variable itself comes first when it holds an absolute path (a relative
    // one is not valid there and is ignored).
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (xdg));
#endif
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File getQuenDataFolder()
{
    return getApplicationDataFolder().getChildFile ("Quen");
}

juce::String getBuildDate()
{
    return __DATE__;
}

juce::String buildSystemInfoBlock()
{
    using juce::SystemStats;
    const juce::String nl (juce::newLine);
    juce::String block;
    block << "Operating system: " << SystemStats::getOperatingSystemName() << nl
          << "Is 64-bit: " << (SystemStats::isOperatingSystem64Bit() ? "Yes" : "No") << nl
          << "CPU vendor: " << SystemStats::getCpuVendor() << nl
          << "CPU speed: " << SystemStats::getCpuSpeedInMegahertz() << "MHz" << nl
          << "Memory size: " << SystemStats::getMemorySizeInMegabytes() << "MB" << nl << "Current executable file: "
          << juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() << nl;
    return block;
}

juce::File applicationLogFile()
{
    return getQuenDataFolder().getChildFile ("Quendariset.log");
}

juce::File previousApplicationLogFile()
{
    return getQuenDataFolder().getChildFile ("Quendariset.log.1");
}

void openApplicationLog (const juce::String& welcomeMessage, juce::int64 sizeLimit)
{
    logWelcomeMessage = welcomeMessage;
    logLimit = sizeLimit;
    startLogger();
}

void closeApplicationLog()
{
    if (applicationLogger == nullptr)
        return;
    applicationLogger->logMessage ("Application Closed");
    juce::Logger::setCurrentLogger (nullptr);
    applicationLogger.reset();
}

bool writeRawLogLine (const juce::String& line)
{
    if (applicationLogger == nullptr)
        return false;
    logMessage (line);
    return true;
}

void WriteLog (const char* format, ...)
{
    if (applicationLogger == nullptr || format == nullptr)
        return;

    va_list args;
    va_start (args, format);
    const std::string message = formatMessage (logBufferSize, format, args);
    va_end (args);

    char line[logBufferSize];
    const size_t length = formatLogLine (line, sizeof line, logTimeFromMillis (juce::Time::currentTimeMillis()), message.c_str());
    logMessage (juce::String::fromUTF8 (line, (int) length));
}
