#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/DeviceData.h"

#include <functional>
#include <memory>
#include <vector>

// A leader combo fills its list of devices only when the user opens it;
// until then it holds the chosen leader's item (if any) and "None". Filling
// every row's list on every new device costs rows x devices items each time.
class LeaderCombo : public juce::ComboBox
{
public:
    std::function<void()> beforePopup;

    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        juce::ComboBox::showPopup();
    }
};

// One known device and its row of widgets. The widgets are made by
// MainComponent::addDeviceRow; they are children of the entry's row
// component, which the table places at the device's position in the sort
// order. An entry's index never changes during a run.
struct DeviceEntry : DeviceData
{
    DeviceEntry() { clearDeviceData (*this); }

    int index = 0;
    char sortKey[36] {};      // see tableSortKey
    int shownPosition = -1;   // display position the row was last placed at
    bool online = true;       // false while its advert is withdrawn
    juce::String role;        // "Leader", "Follower" or empty: the last reported role

    // What the device last reported (sampleRate may already hold a rate
    // asked of a follower), and the changes asked of it that its status has
    // not confirmed yet: the cell shows the change, dimmed, until then.
    int32_t reportedRate = 0;
    bool reportedPreferred = false;
    bool reportedSync = false;
    struct PendingChange
    {
        bool active = false;
        int wanted = 0;          // rate in Hz, or 0/1 for a switch
        double deadlineMs = 0;   // juce::Time::getMillisecondCounterHiRes() time
    };
    PendingChange pendingRate, pendingPreferred, pendingSync;

    // Declared before the widgets so that it outlives them.
    std::unique_ptr<juce::Component> row;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::Label> clockSourceLabel;
    std::unique_ptr<juce::Label> addressLabel;
    std::unique_ptr<juce::Label> multicastLabel;
    std::unique_ptr<juce::ToggleButton> preferredLeaderToggle;
    std::unique_ptr<juce::ToggleButton> syncToExternalToggle;
    std::unique_ptr<juce::ComboBox> sampleRateCombo;
    std::unique_ptr<LeaderCombo> leaderCombo;
};

// The device table's entries. Each lives in its own allocation, so a
// reference to an entry stays valid while later entries are added; entries
// are never removed or reordered.
class DeviceList
{
public:
    DeviceEntry& operator[] (int i) { return *entries[static_cast<std::size_t> (i)]; }
    const DeviceEntry& operator[] (int i) const { return *entries[static_cast<std::size_t> (i)]; }
    int size() const noexcept { return static_cast<int> (entries.size()); }

    // Appends a cleared entry whose index is the former size.
    DeviceEntry& add()
    {
        entries.push_back (std::make_unique<DeviceEntry>());
        entries.back()->index = size() - 1;
        return *entries.back();
    }

private:
    std::vector<std::unique_ptr<DeviceEntry>> entries;
};
