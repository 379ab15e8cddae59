#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The program's two information options. They are answered before the
// framework starts: "--help" (or "-h") and "--version" print to standard
// output and end the program, with no window, no hand-over to a running
// instance and no log. Any other command line is ignored and the program
// starts as usual.
namespace CommandLine
{
// The program's arguments as the framework reads them: on Windows from the
// process's command line, elsewhere from main's argc and argv.
juce::ArgumentList arguments();
juce::ArgumentList arguments (int argc, const char* argv[]);

// "Quendariset 1.0.0".
juce::String versionText();

// What the program does, its options, the services it needs and where its
// log and settings files are (logFolder: the folder that holds both).
juce::String helpText (const juce::File& logFolder);

// Prints the help or the version when the arguments ask for one and returns
// the program's exit code; returns nothing when the program is to start.
std::optional<int> runInformationOption (const juce::ArgumentList& arguments);
}   // namespace CommandLine
