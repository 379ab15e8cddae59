#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "app/StallProbe.h"
#include "ui/LookAndFeel_Quen.h"

#include <memory>

class Controller;
class MainComponent;
class StatusArea;
struct WindowPlacement;

// The program's only top-level window: menu bar "Settings", the commands,
// the status line, and the owner of the look and feel, the shared fonts and
// the device table (the main component), which shows the controller's
// model.
class MainAppWindow : public juce::DocumentWindow,
                      public juce::MenuBarModel,
                      public juce::ApplicationCommandTarget
{
public:
    enum CommandIDs
    {
        commandInterface = 0x100001,
        commandAbout = 0x100002
    };

    // placement: where the window opens; nestedLoopsAllowed: whether a dialog
    // may run a modal loop of its own (see ControllerDriver).
    MainAppWindow (const juce::String& title, Controller& controller, const WindowPlacement& placement,
                   bool nestedLoopsAllowed);
    ~MainAppWindow() override;

    void closeButtonPressed() override;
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

    // The window's content (nullptr once the destructor has deleted it).
    MainComponent* getMainComponent() const noexcept { return mainComponent.get(); }
    // The one-line status area in the menu bar (nullptr once deleted).
    StatusArea* getStatusArea() const noexcept { return statusArea.get(); }

    // Shows the about box modally, centred on this window.
    void showAboutBox();

private:
    juce::TooltipWindow tooltipWindow;
    juce::LookAndFeel_Quen lookAndFeel;
    const bool nestedLoopsAllowed;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<MainComponent> mainComponent;
    std::unique_ptr<StatusArea> statusArea;
    std::unique_ptr<StallProbe> stallProbe;   // only when measuring
    juce::Component::SafePointer<juce::DialogWindow> aboutWindow;   // while open without a nested loop
    juce::VBlankAttachment queuedEventsWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
