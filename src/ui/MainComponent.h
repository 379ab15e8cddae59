#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The main window's content: the device controller (src/controller/) and the
// device table (src/ui/) in one component.
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    // The heartbeat, called by the main window every 16 ms.
    void timerCallback();

    // Opens the Interfaces dialog unless it is already open.
    void showInterfacesDialog();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
