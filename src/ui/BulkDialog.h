#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/BulkChange.h"

#include <functional>

// The content of the dialog that asks for the value of a setting to send to
// the selected devices: "Sample rate for 64 devices:" with the six rates
// (or "On" and "Off" for a switch), "Set" (Return) and "Cancel" (Escape).
// Nothing is chosen at first, so "Set" is disabled until a value is. The
// dialog itself takes the keys: the arrows move the choice, Return sets it
// (a focused combo box would open its list on Return instead).
class BulkDialog : public juce::Component
{
public:
    BulkDialog (BulkSetting setting, int deviceCount);

    // Called with the chosen value when "Set" is pressed; the dialog then
    // closes. Cancel closes it without a call.
    std::function<void (BulkSetting setting, int value)> onChosen;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // "Set rate for 64 devices", the dialog's title.
    static juce::String title (BulkSetting setting, int deviceCount);

    juce::Label prompt;
    juce::ComboBox choice;
    juce::TextButton setButton { "Set" }, cancelButton { "Cancel" };

    static constexpr int onItemId = 1, offItemId = 2;

private:
    void close();

    const BulkSetting setting;
    bool focusGiven = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BulkDialog)
};
