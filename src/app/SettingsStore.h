#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

// The settings file <application-data folder>/Quen/Quendariset.xml (the
// framework's XML properties format). Read once at start-up into the
// application object, written once at shutdown from the main window and its
// device table.
//
// Keys: "Minimized", "PreferredX", "PreferredY", "NumMedianetDevices",
// "MedianetDevice%d", "MedianetMfgID%d", "MedianetLeader%d".
class SettingsStore
{
public:
    SettingsStore();
    // Every file with unsaved changes is saved, then the files are deleted.
    ~SettingsStore();

    // Fills the running application object's startMinimised, preferredX,
    // preferredY and savedDevices. Nothing without one.
    void loadSettings();

    // Writes the main window's state and the device table into the file.
    // Nothing without a main window.
    void saveSettings();

    // The settings file (the first of the list), or nullptr before loadSettings.
    juce::PropertiesFile* getSettingsFile() const noexcept { return files.getFirst(); }

    // Where the file lives: next to the log, not the framework's Linux default.
    static juce::File getSettingsFileLocation (const juce::PropertiesFile::Options& options);

    // The default window position: the top left of a 1028 x 1024 area centred
    // on the main display's user area, or (10, 10) without a main display.
    static juce::Point<int> getDefaultWindowPosition();

    // The same for a given main display's user area (nullptr: no main display).
    static juce::Point<int> defaultWindowPositionFor (const juce::Rectangle<int>* mainUserArea);

    // Where a title bar (desktop coordinates) goes so that all of it lies in
    // the displays' user areas, and the window can be reached and moved: it
    // stays where it is when it does so already; otherwise it moves as
    // little as it takes into the user area it overlaps most, or lies
    // nearest to. An area narrower than the title bar takes its left end,
    // one lower than it its top. Without any display nothing moves.
    static juce::Point<int> titleBarPositionWithin (juce::Rectangle<int> titleBar,
                                                    const juce::Array<juce::Rectangle<int>>& userAreas);

private:
    juce::OwnedArray<juce::PropertiesFile> files;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsStore)
};
