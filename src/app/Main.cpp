// The program's entry point.

#include "app/CommandLine.h"
#include "app/QuendarisetApp.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wmissing-prototypes")
JUCE_CREATE_APPLICATION_DEFINE (QuendarisetApp)
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// The framework's application start (what START_JUCE_APPLICATION expands to)
// with one step in front: "--help" and "--version" are answered before the
// framework initialises its window system and takes the single-instance lock.
extern "C" JUCE_MAIN_FUNCTION
{
    if (const auto exitCode = CommandLine::runInformationOption (CommandLine::arguments (JUCE_MAIN_FUNCTION_ARGS)))
        return *exitCode;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
