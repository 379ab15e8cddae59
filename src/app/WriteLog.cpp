#include "app/WriteLog.h"

#include "app/AppLog.h"
#include "app/LogLine.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
std::unique_ptr<juce::FileLogger> applicationLogger;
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
          << "Memory size: " << SystemStats::getMemorySizeInMegabytes() << "MB" << nl
          << "Current executable file: "
          << juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() << nl;
    return block;
}

void openApplicationLog (const juce::String& welcomeMessage)
{
    juce::Logger::setCurrentLogger (nullptr);
    applicationLogger.reset();
    applicationLogger = std::make_unique<juce::FileLogger> (getQuenDataFolder().getChildFile ("Quendariset.log"),
                                                            welcomeMessage);
    juce::Logger::setCurrentLogger (applicationLogger.get());
    applicationLogger->logMessage (buildSystemInfoBlock());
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
    applicationLogger->logMessage (line);
    return true;
}

void WriteLog (const char* format, ...)
{
    if (applicationLogger == nullptr || format == nullptr)
        return;

    char message[logBufferSize];
    va_list args;
    va_start (args, format);
    const int n = std::vsnprintf (message, sizeof message, format, args);
    va_end (args);
    if (n < 0)
        message[0] = '\0';
    else if ((size_t) n >= sizeof message) // vsnprintf cut it: do not leave half a character
        message[utf8PrefixLength (message, sizeof message - 1)] = '\0';

    char line[logBufferSize];
    const size_t length = formatLogLine (line, sizeof line, logTimeFromMillis (juce::Time::currentTimeMillis()), message);
    applicationLogger->logMessage (juce::String::fromUTF8 (line, (int) length));
}
