// The "--help" and "--version" options.

#include "app/CommandLine.h"

#include "app/AppLog.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace CommandLine
{
namespace
{
// Fills the executable slot when argv has none, and names the program in the version and help
// texts.
const char* const programName = JUCE_APPLICATION_NAME_STRING;

#if JUCE_WINDOWS
// A program of the Windows GUI subsystem starts without a console. Output
// that was redirected (a pipe or a file) has its handle already; otherwise
// the text goes to the console of the shell that started the program.
void useParentConsole()
{
    // The parent console is attached only when standard output has no handle, so redirected output
    // stays where it was sent. If the shell has no console, AttachConsole fails and nothing is
    // printed.
    const auto out = GetStdHandle (STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole (ATTACH_PARENT_PROCESS))
        std::freopen ("CONOUT$", "w", stdout);
}
#endif
}   // namespace

juce::ArgumentList arguments()
{
    // The framework's parameter array holds only the arguments, so programName fills the
    // executable slot in front of them.
    return juce::ArgumentList (programName, juce::JUCEApplicationBase::getCommandLineParameterArray());
}

juce::ArgumentList arguments (int argc, const char* argv[])
{
    // argv[0] is read as UTF-8. With argc of 0 the program's name is used, and jmax keeps the
    // argument count at 0 instead of -1.
    return juce::ArgumentList (argc > 0 ? juce::String (juce::CharPointer_UTF8 (argv[0])) : juce::String (programName),
                               juce::StringArray (argv + 1, juce::jmax (0, argc - 1)));
}

juce::String versionText()
{
    return juce::String (programName) + " " + JUCE_APPLICATION_VERSION_STRING;
}

juce::String helpText (const juce::File& logFolder)
{
    // The log and settings paths shown are built from the program's name inside the folder the
    // caller passes; no log is opened for this.
    const juce::String name (programName);
    return versionText()
           + "\n"
             "Finds the audio-network devices on the local network and reads and changes\n"
             "their clocking: sample rate, preferred clock leader, sync to an external\n"
             "clock, and the device whose sample rate each one follows.\n"
             "\n"
             "Usage:\n"
             "  "
           + name
           + "              opens the main window (other arguments are ignored)\n"
             "  "
           + name
           + " --help, -h   prints this help\n"
             "  "
           + name
           + " --version    prints the version\n"
             "\n"
             "It needs on this computer the control-and-monitoring server (UDP\n"
             "127.0.0.1:8900), the configuration manager (UDP 127.0.0.1:8850) and a DNS-SD\n"
             "service for discovery. To try it without them, start quendariset-sim first\n"
             "(quendariset-sim --help lists its scenarios).\n"
             "\n"
             "Log:      "
           + logFolder.getChildFile (name + ".log").getFullPathName()
           + "\n"
             "Settings: "
           + logFolder.getChildFile (name + ".xml").getFullPathName() + "\n";
}

std::optional<int> runInformationOption (const juce::ArgumentList& args)
{
    juce::ConsoleApplication options;
    options.addCommand ({ "--help|-h", "--help", "Prints the help", {}, [] (const juce::ArgumentList&) {
                             std::cout << helpText (getQuenDataFolder()) << std::flush;
                         } });
    options.addVersionCommand ("--version", versionText());

    // With false the option may stand anywhere on the command line, so "Quendariset foo --version"
    // still prints the version.
    const auto* command = options.findCommand (args, false);
    // No matching option means the program starts as usual, whatever else the arguments hold.
    if (command == nullptr)
        return std::nullopt;

#if JUCE_WINDOWS
    // The console is attached only once an option matched, so a normal start never touches one.
    useParentConsole();
#endif
    command->command (args);
    // Both options end the program with exit code 0.
    return 0;
}
}   // namespace CommandLine
