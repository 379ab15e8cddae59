// The events pane: its list, its count and its "Save..." button.

#include "ui/EventsView.h"

#include "ui/LookAndFeel_Quen.h"
#include "ui/UiText.h"

namespace
{
constexpr int rowHeight = 22;
constexpr int timeWidth = 180;
constexpr float fontHeight = 14.0f;
}

EventsView::EventsView (DeviceEvents& e) : events (e)
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, findColour (quen::LookAndFeel_Quen::frameColourId));
    list.setMultipleSelectionEnabled (false);
    addAndMakeVisible (list);

    countLabel.setFont (quen::LookAndFeel_Quen::labelFont());
    countLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (countLabel);

    saveButton.onClick = [this]
    {
        if (onSave)
            onSave();
    };
    addAndMakeVisible (saveButton);

    // Registers only after the widgets exist, and refresh fills the count and the list right away;
    // the destructor undoes the registration.
    events.addListener (this);
    refresh();
    setSize (760, 480);
}

EventsView::~EventsView()
{
    events.removeListener (this);
    // Clears the model so the list keeps no pointer to this view while its members are destroyed.
    list.setModel (nullptr);
}

void EventsView::paint (juce::Graphics& g)
{
    g.fillAll (findColour (quen::LookAndFeel_Quen::panelColourId));
}

void EventsView::resized()
{
    // A 24-pixel bottom strip holds Save (90 wide, at the right) and the count; 8 pixels separate
    // it from the list above.
    auto area = getLocalBounds().reduced (10);
    auto bottom = area.removeFromBottom (24);
    saveButton.setBounds (bottom.removeFromRight (90));
    countLabel.setBounds (bottom);
    area.removeFromBottom (8);
    list.setBounds (area);
}

juce::String EventsView::lineOf (const DeviceEvent& e)
{
    const juce::Time t (e.wallMs);
    // Time and text are separated by two spaces, and paintListBoxItem splits the line at the first
    // such gap.
    return t.formatted ("%Y-%m-%d %H:%M:%S") + juce::String::formatted (".%03d  ", t.getMilliseconds())
           + uiText (logLineForm (e.text.c_str()));   // one event, one line
}

int EventsView::rowCount() const
{
    return static_cast<int> (events.all().size());
}

juce::String EventsView::rowText (int row) const
{
    const auto& all = events.all();
    if (row < 0 || row >= static_cast<int> (all.size()))
        return {};
    // Row 0 is the last stored event: with 5 events, row 0 reads index 4 and row 4 reads index 0.
    return lineOf (all[all.size() - 1 - static_cast<std::size_t> (row)]);
}

juce::String EventsView::asText() const
{
    juce::String text;
    for (const auto& e : events.all())
        text << lineOf (e) << "\n";
    return text;
}

int EventsView::getNumRows()
{
    return rowCount();
}

void EventsView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& all = events.all();
    if (row < 0 || row >= static_cast<int> (all.size()))
        return;
    const DeviceEvent& e = all[all.size() - 1 - static_cast<std::size_t> (row)];
    if (selected)
        g.fillAll (findColour (quen::LookAndFeel_Quen::rowSelectedColourId).withAlpha (0.35f));

    // The platform's sans-serif font: the events' texts use arrows that the
    // program's own font lacks.
    g.setFont (juce::Font (fontHeight));
    const auto line = lineOf (e);
    const int split = line.indexOf ("  ");
    g.setColour (findColour (quen::LookAndFeel_Quen::dimTextColourId));
    // The time column is 180 pixels wide from x 6; the text starts after it and stops 6 pixels
    // short of the right edge.
    g.drawText (line.substring (0, split), 6, 0, timeWidth, height, juce::Justification::centredLeft, false);
    const bool finding = e.kind == DeviceEvent::Kind::findingRaised;
    // A finding's event in the colour of the problems.
    g.setColour (finding ? findColour (quen::LookAndFeel_Quen::healthProblemColourId)
                         : findColour (juce::Label::textColourId));
    g.drawText (line.substring (split + 2), 6 + timeWidth, 0, width - timeWidth - 12, height,
                juce::Justification::centredLeft, true);
}

juce::String EventsView::getTooltipForRow (int row)
{
    return rowText (row);
}

void EventsView::eventAdded (const DeviceEvent&)
{
    // Coalesces bursts: only the first event after a refresh starts the timer, so the list
    // refreshes at most once per refreshMs.
    outdated = true;
    if (! isTimerRunning())
        startTimer (refreshMs);
}

void EventsView::timerCallback()
{
    // One-shot: stopped at once so that the next event re-arms it.
    stopTimer();
    if (outdated)
        refresh();
}

void EventsView::refresh()
{
    outdated = false;
    const int n = rowCount();
    countLabel.setText (juce::String (n) + (n == 1 ? " event" : " events")
                            + (static_cast<std::size_t> (n) >= DeviceEvents::capacity ? " (the most recent)" : ""),
                        juce::dontSendNotification);
    // updateContent rereads the row count. repaint is also needed because each new event shifts
    // every existing row down by one.
    list.updateContent();
    list.repaint();
}
