#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

class AppControllerHost;
class Controller;
class ControllerDriver;
class MainAppWindow;
class SettingsStore;
class TableDump;

// The application object: entry point, and owner, in this order of
// construction, of the settings store, the log, the device controller (with
// what drives it) and the main window; the only place that wires them
// together.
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

private:
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<AppControllerHost> controllerHost;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<ControllerDriver> driver;
    std::unique_ptr<MainAppWindow> mainWindow;
    std::unique_ptr<TableDump> tableDump;   // a test hook (QUEN_TABLE_DUMP)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuendarisetApp)
};
