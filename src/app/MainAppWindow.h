#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "app/StallProbe.h"
#include "controller/BulkChange.h"
#include "controller/ShowRestore.h"
#include "ui/DialogLauncher.h"
#include "ui/LookAndFeel_Quen.h"

#include <memory>

class Controller;
class EventsWindow;
class MainComponent;
class MainView;
class StatusArea;
struct WindowPlacement;

// The program's main window: menu bar "Settings", "Devices" and "View", the
// commands, the status line, and the owner of the look and feel (its colours
// and fonts), the dialog launcher and the main view (the health line, the
// search field and the device table), which shows the controller's model;
// and of the events window and the file dialogs (MainAppWindowFiles.cpp).
// Changes made on many devices end with a summary box.
class MainAppWindow : public juce::DocumentWindow,
                      public juce::MenuBarModel,
                      public juce::ApplicationCommandTarget,
                      private BulkChange::Listener,
                      private ShowRestore::Listener
{
public:
    enum CommandIDs
    {
        commandInterface = 0x100001,
        commandAbout = 0x100002,
        commandSearch = 0x100003,
        commandSelectAll = 0x100004,
        commandSetRate = 0x100005,
        commandSetPreferredLeader = 0x100006,
        commandSetSyncToExternal = 0x100007,
        commandStopBulkChange = 0x100008,
        commandExport = 0x100009,
        commandEvents = 0x10000a,
        commandSaveShow = 0x10000b,
        commandCompareShow = 0x10000c,
        commandRestoreShow = 0x10000d,
        commandStopRestore = 0x10000e
    };

    // placement: where the window opens; nestedLoopsAllowed: whether a dialog
    // may run a modal loop of its own (see ControllerDriver).
    MainAppWindow (const juce::String& title, Controller& controller, const WindowPlacement& placement,
                   bool nestedLoopsAllowed);
    ~MainAppWindow() override;

    void closeButtonPressed() override;
    void paint (juce::Graphics& g) override;
    // Where the window is, for the settings file.
    WindowPlacement placement() const;

    // Menu model.
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    // Command target.
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // The window's content (nullptr once the destructor has deleted it), and
    // its device table.
    MainView* getMainView() const noexcept { return mainView.get(); }
    MainComponent* getMainComponent() const noexcept;
    // The one-line status area in the menu bar (nullptr once deleted).
    StatusArea* getStatusArea() const noexcept { return statusArea.get(); }

    // Shows the about box modally, centred on this window.
    void showAboutBox();
    // Asks for a value to set on the selected devices.
    void askBulkChange (BulkSetting setting);
    // Asks where to write the table (CSV, or JSON for a .json file).
    void exportTable();
    // Shows the events window, or hides it when it is shown.
    void toggleEvents();
    // Show files: asks where to save the devices' clocking; which file to
    // compare the network with (its differences become a finding of the
    // health line); which file to put back (its changes listed and
    // confirmed once, then sent as a change for many devices is).
    void saveShowFile();
    void compareWithShowFile();
    void restoreShowFile();

private:
    void bulkChanged (const BulkChange& change) override;
    void restoreChanged (const ShowRestore& restore) override;
    // The box at the end of a change on many devices: the summary's first
    // line less the title, then the devices not confirmed.
    void showSummary (const std::string& title, const std::string& summary, bool allConfirmed);
    // A save dialog; done gets the file chosen (not called on cancel).
    void chooseFileToSave (const juce::String& title, const juce::String& defaultName, const juce::String& patterns,
                           std::function<void (const juce::File&)> done);
    // An open dialog, the same way.
    void chooseFileToOpen (const juce::String& title, const juce::String& patterns,
                           std::function<void (const juce::File&)> done);
    void chooseFile (const juce::String& title, const juce::String& defaultName, const juce::String& patterns,
                     int flags, std::function<void (const juce::File&)> done);
    // Reads a show file; false (said in the status area and the log) when
    // it cannot be read or is not one.
    bool readShowFile (const juce::File& file, ShowFile& show);
    void notify (const juce::String& text);

    // A summary box lists at most this many devices that were not
    // confirmed, and so does the question before a show file is put back.
    static constexpr int summaryDevicesListed = 12;

    juce::TooltipWindow tooltipWindow;
    quen::LookAndFeel_Quen lookAndFeel;
    const DialogLauncher dialogs;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    Controller& controller;
    std::unique_ptr<MainView> mainView;
    std::unique_ptr<StatusArea> statusArea;
    std::unique_ptr<StallProbe> stallProbe;                         // only when measuring
    juce::Component::SafePointer<juce::DialogWindow> aboutWindow;   // while open without a nested loop
    juce::Component::SafePointer<juce::DialogWindow> bulkWindow;    // the value asked for many devices
    std::unique_ptr<EventsWindow> eventsWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;   // while a file dialog is open
    juce::File lastFolder;                            // where the last file was written
    uint32_t bulkStarted = 0;                         // the serial of our last change for many devices
    uint32_t restoreStarted = 0;                      // the serial of our last show file put back
    juce::VBlankAttachment queuedEventsWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
