#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/SavedDevice.h"

#include <vector>

class DeviceTable;

// What the settings file holds.
struct StoredSettings
{
    bool startMinimised = false;
    int preferredX = 10;
    int preferredY = 10;
    // "NumMedianetDevices" of them (at most maxSavedDevices), in key order.
    std::vector<SavedDevice> savedDevices;
    int savedDevicesListed = 0;   // "NumMedianetDevices" as the file has it
    // Where a settings file that could not be read was moved (empty when
    // it was read, or there was none).
    juce::String unreadableFileKeptAs;
};

// The main window's state as the file keeps it.
struct WindowPlacement
{
    bool minimised = false;
    int x = 10;
    int y = 10;
};

// The settings file <application-data folder>/Quen/Quendariset.xml (the
// framework's XML properties format). Read once at start-up, written once at
// shutdown from the main window and the controller's device table.
//
// Keys: "Minimized", "PreferredX", "PreferredY", "NumMedianetDevices",
// "MedianetDevice%d", "MedianetMfgID%d", "MedianetLeader%d".
class SettingsStore
{
public:
    SettingsStore();
    // Every file with unsaved changes is saved, then the files are deleted.
    ~SettingsStore();

    // Opens the file with these options and reads it.
    StoredSettings loadSettings (const juce::PropertiesFile::Options& options);

    // Writes the main window's state and every device of the table (up to
    // maxSavedDevices) into the file, the names in their display form.
    // Nothing before loadSettings.
    void saveSettings (const WindowPlacement& window, const DeviceTable& devices);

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
