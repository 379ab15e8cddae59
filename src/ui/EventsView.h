#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "controller/DeviceEvents.h"

#include <functional>

// The events pane: the controller's events, newest first, each with its
// local time ("2025-12-06 21:14:03.207  FOH-Console sample rate: 48000 →
// 96000"), up to DeviceEvents::capacity of them; "Save…" (Ctrl+S) asks for the list
// as a text file (oldest first, one event a line). A flood of events
// refreshes the list a few times a second, not once an event.
class EventsView : public juce::Component, private juce::ListBoxModel, private DeviceEvents::Listener, private juce::Timer
{
public:
    explicit EventsView (DeviceEvents& events);
    ~EventsView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The list as text, oldest first.
    juce::String asText() const;
    // One event's line.
    static juce::String lineOf (const DeviceEvent& event);
    // Row r of the list (0: the newest).
    juce::String rowText (int row) const;
    int rowCount() const;

    // Asks where to save asText() (set by the window: it owns the file
    // dialogs).
    std::function<void()> onSave;

    juce::ListBox list;
    juce::Label countLabel;
    juce::TextButton saveButton { juce::String::fromUTF8 ("Save\xe2\x80\xa6") };

    static constexpr int refreshMs = 200;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getTooltipForRow (int row) override;
    void eventAdded (const DeviceEvent& event) override;
    void timerCallback() override;
    void refresh();

    DeviceEvents& events;
    bool outdated = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventsView)
};
