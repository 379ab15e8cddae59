#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "app/StallProbe.h"
#include "ui/LookAndFeel_Quen.h"

#include <memory>

class MainComponent;
class QuendarisetApp;
class StatusArea;

// The program's only top-level window: menu bar "Settings", the commands,
// the 16 ms heartbeat that drives the device controller, and the owner of the
// log, the shared fonts and the main component.
class MainAppWindow : public juce::DocumentWindow,
                      public juce::MenuBarModel,
                      public juce::ApplicationCommandTarget,
                      public juce::Timer
{
public:
    enum CommandIDs
    {
        commandInterface = 0x100001,
        commandAbout = 0x100002
    };

    static constexpr int timerIntervalMs = 16;

    explicit MainAppWindow (const juce::String& title);
    ~MainAppWindow() override;

    void closeButtonPressed() override;
    void timerCallback() override;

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
    QuendarisetApp* application = nullptr;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<MainComponent> mainComponent;
    std::unique_ptr<StatusArea> statusArea;
    std::unique_ptr<StallProbe> stallProbe;   // only when measuring
    juce::VBlankAttachment queuedEventsWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
