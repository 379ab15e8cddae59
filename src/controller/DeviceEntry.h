#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/DeviceData.h"

#include <memory>

// One known device and its row of widgets. The widgets are made by
// MainComponent::addDeviceRow and live as long as the component; an entry's
// index never changes during a run.
struct DeviceEntry : DeviceData
{
    DeviceEntry() { clearDeviceData (*this); }

    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::Label> clockSourceLabel;
    std::unique_ptr<juce::Label> addressLabel;
    std::unique_ptr<juce::Label> multicastLabel;
    std::unique_ptr<juce::ToggleButton> preferredLeaderToggle;
    std::unique_ptr<juce::ToggleButton> syncToExternalToggle;
    std::unique_ptr<juce::ComboBox> sampleRateCombo;
    std::unique_ptr<juce::ComboBox> leaderCombo;
};
