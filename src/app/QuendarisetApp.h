#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "app/SavedDevice.h"

#include <memory>
#include <vector>

class MainAppWindow;
class SettingsStore;

// The application object: entry point, owner of the main window and of the
// settings store, and holder of the values read from the settings file.
//
// Other parts reach it through QuendarisetApp::getInstance() (nullptr when no
// application object runs, e.g. in unit tests). The controller reads
// savedDevices when a device enters its table.
class QuendarisetApp : public juce::JUCEApplication
{
public:
    QuendarisetApp();
    ~QuendarisetApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // The options of the settings file (name, suffix "xml", folder "Quen", XML).
    virtual juce::PropertiesFile::Options getPropertiesFileOptions (const juce::String& applicationName);

    // The running application object, or nullptr.
    static QuendarisetApp* getInstance();

    // The only top-level window; set by MainAppWindow's own constructor.
    std::unique_ptr<MainAppWindow> mainWindow;
    // The settings file holder; loaded in initialise, saved in shutdown.
    std::unique_ptr<SettingsStore> settingsStore;

    // Values read from the settings file.
    bool startMinimised = false;
    int preferredX = 10;
    int preferredY = 10;
    // "NumMedianetDevices" of them (at most maxSavedDevices), in key order.
    std::vector<SavedDevice> savedDevices;
    int savedDevicesListed = 0;   // "NumMedianetDevices" as the file has it

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuendarisetApp)
};
