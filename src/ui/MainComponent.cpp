// The device table. The header is fixed; under it the rows scroll, each row
// a component whose widgets sit at fixed x positions, the rows placed in the
// table's display order.

#include "ui/MainComponent.h"

#include "controller/Controller.h"
#include "controller/InterfaceEntry.h"
#include "controller/DeviceRequests.h"
#include "ui/UiText.h"
#include "ui/Fonts.h"
#include "ui/InterfacesDialog.h"
#include "ui/LookAndFeel_Quen.h"

#include <algorithm>
#include <cstring>

namespace
{
const juce::Colour tableBackground (0xff323e44);
const juce::Colour dialogBackground (0xff0d181e);

struct HeaderColumn
{
    const char* text;
    int x, width;
    juce::Justification justification;
};

const HeaderColumn headerColumns[8] = {
    { "Device name", 10, 200, juce::Justification::bottomLeft },
    { "Primary address", 220, 120, juce::Justification::bottomLeft },
    { "Clock\nsource", 350, 64, juce::Justification::bottomLeft },
    { "Primary v1\nMulticast", 424, 88, juce::Justification::bottomLeft },
    { "Preferred\nleader", 522, 78, juce::Justification::centredBottom },
    { "Enable sync\nto external", 610, 94, juce::Justification::centredBottom },
    { "Sample rate", 714, 94, juce::Justification::bottomLeft },
    { "Device clock leader", 818, 200, juce::Justification::bottomLeft },
};

enum Column
{
    colName,
    colAddress,
    colClockSource,
    colMulticast,
    colPreferred,
    colSync,
    colRate,
    colLeader
};

constexpr int headerY = 10;
constexpr int headerHeight = 34;
constexpr int firstRowY = 50;
constexpr int rowPitch = 30;
constexpr int rowHeight = 24;
constexpr int toggleSize = 24;
constexpr int multicastWidth = 120;   // wider than its header

// The rows scroll under the fixed header: the area starts where the first
// row did and takes the rest of the component. The scroll bar sits right of
// the leader column (818 + 200).
constexpr int componentWidth = 1028;
constexpr int componentHeight = 540;
constexpr int rowWidth = 1018;
constexpr int scrollBarThickness = componentWidth - rowWidth;

const juce::String offlineRole ("Offline");
constexpr float offlineAlpha = 0.45f;
constexpr float pendingAlpha = 0.5f;

// A row's marks: the finding's tint behind the whole row and its icon in the
// margin left of the name; a selected row is filled and outlined in the
// selection colour over that.
constexpr float problemTintAlpha = 0.24f;
constexpr float noteTintAlpha = 0.2f;
constexpr float selectedFillAlpha = 0.35f;
constexpr float selectedOutline = 1.5f;
constexpr int markIconSize = 10;
// Rows a page key moves the selection by.
constexpr int pageRows = 15;

juce::Font rowFont()
{
    return mediumFont != nullptr ? *mediumFont : juce::Font (16.0f);
}

juce::Font headerFont()
{
    return boldFont != nullptr ? *boldFont : juce::Font (17.0f, juce::Font::bold);
}

int controlTag (const juce::Component* c)
{
    return static_cast<int> (c->getProperties()[MainComponent::controlTagKey]);
}

juce::String roleText (const DeviceEntry& e)
{
    if (! e.online)
        return offlineRole;
    switch (e.role)
    {
        case ClockRole::leader: return "Leader";
        case ClockRole::follower: return "Follower";
        case ClockRole::unknown: break;
    }
    return {};
}

void setTooltipOf (juce::SettableTooltipClient& c, const std::string& text)
{
    const auto tip = uiText (text);
    if (c.getTooltip() != tip)
        c.setTooltip (tip);
}
}

MainComponent::MainComponent (Controller& c, bool allowNestedLoops)
    : controller (c),
      table (c.devices()),
      nestedLoopsAllowed (allowNestedLoops)
{
    for (int i = 0; i < 8; ++i)
    {
        const auto& column = headerColumns[i];
        auto label = std::make_unique<juce::Label> (juce::String(), juce::String::fromUTF8 (column.text));
        label->setFont (headerFont());
        label->setEditable (false, false, false);
        label->setJustificationType (column.justification);
        label->setBounds (column.x, headerY, column.width, headerHeight);
        addAndMakeVisible (*label);
        headerLabels[i] = std::move (label);
    }

    // The table takes the keys (the arrows move the selection), not the
    // viewport, which would scroll with them.
    setWantsKeyboardFocus (true);
    rowsViewport.setWantsKeyboardFocus (false);
    rowsViewport.setScrollBarsShown (true, false);
    rowsViewport.setScrollBarThickness (scrollBarThickness);
    rowsViewport.setViewedComponent (&rowsContent, false);
    rowsViewport.setBounds (0, firstRowY, componentWidth, componentHeight - firstRowY);
    rowsContent.setBounds (0, 0, rowWidth, 0);
    addAndMakeVisible (rowsViewport);

    setSize (componentWidth, componentHeight);

    for (int i = 0; i < table.size(); ++i)
        addRow (table[i]);
    applyMarks (controller.health().report());
    table.addListener (this);
    managerWasReady = controller.interfaces().managerReady();
    controller.interfaces().addListener (this);
    controller.health().addListener (this);
    controller.onInterfacesChoiceWanted = [this] { openInterfacesDialogLater(); };
    // Clicks anywhere in the rows select (those on the row controls aside).
    rowsContent.addMouseListener (this, true);
}

MainComponent::~MainComponent()
{
    rowsContent.removeMouseListener (this);
    controller.onInterfacesChoiceWanted = nullptr;
    controller.health().removeListener (this);
    controller.interfaces().removeListener (this);
    table.removeListener (this);
    if (interfacesWindow != nullptr)
        delete interfacesWindow.getComponent();
    rows.clear();
    for (auto& header : headerLabels)
        header.reset();
    mediumFont.reset();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (tableBackground);
}

void MainComponent::resized()
{
    // Every position is fixed when the widgets are made.
}

MainComponent::Row* MainComponent::rowOf (int index) const
{
    return index >= 0 && index < rowCount() ? rows[static_cast<std::size_t> (index)].get() : nullptr;
}

void MainComponent::deviceAdded (const DeviceEntry& entry)
{
    addRow (entry);
}

void MainComponent::deviceChanged (const DeviceEntry& entry)
{
    if (auto* row = rowOf (entry.index))
    {
        refreshRow (*row, entry);
        // What it reported may bring it into the search or take it out.
        if (search.isNotEmpty() && passesFilter (entry.index) != (row->shownPosition >= 0))
            rowLayout.triggerAsyncUpdate();
    }
}

void MainComponent::orderChanged()
{
    rowLayout.triggerAsyncUpdate();
}

// The rows added meanwhile were built hidden; they are laid out, and
// painted, once, now that they are all in.
void MainComponent::manyAddsEnded()
{
    rowLayout.triggerAsyncUpdate();
}

void MainComponent::addRow (const DeviceEntry& entry)
{
    const int index = entry.index;
    if (index != rowCount())
        return;

    auto row = std::make_unique<Row>();
    Row& r = *row;
    r.index = index;

    auto headerX = [this] (Column c) { return headerLabels[c]->getX(); };
    auto headerWidth = [this] (Column c) { return headerLabels[c]->getWidth(); };

    auto setUpLabel = [&] (juce::Label& label, Column column, int width)
    {
        label.setFont (rowFont());
        label.setJustificationType (juce::Justification::centredLeft);
        label.setEditable (false, false, false);
        label.setBounds (headerX (column), 0, width, rowHeight);
        r.addAndMakeVisible (label);
    };
    setUpLabel (r.nameLabel, colName, headerWidth (colName));
    setUpLabel (r.addressLabel, colAddress, headerWidth (colAddress));
    setUpLabel (r.clockSourceLabel, colClockSource, headerWidth (colClockSource));
    setUpLabel (r.multicastLabel, colMulticast, multicastWidth);

    auto setUpToggle = [&] (juce::ToggleButton& toggle, Column column, int kind)
    {
        toggle.addListener (this);
        toggle.getProperties().set (controlTagKey, makeControlTag (index, kind));
        toggle.setBounds (headerX (column) + headerWidth (column) / 2 - toggleSize / 2, 0, toggleSize, rowHeight);
        r.addAndMakeVisible (toggle);
    };
    setUpToggle (r.preferredLeaderToggle, colPreferred, kindPreferredLeader);
    setUpToggle (r.syncToExternalToggle, colSync, kindSyncToExternal);

    auto& rate = r.sampleRateCombo;
    rate.setEditableText (false);
    rate.setJustificationType (juce::Justification::centredLeft);
    rate.setTextWhenNothingSelected (juce::String());
    rate.setTextWhenNoChoicesAvailable ("(no choices)");
    for (int rateHz : supportedSampleRates)
        rate.addItem (juce::String (rateHz), rateHz);
    rate.addListener (this);
    rate.getProperties().set (controlTagKey, makeControlTag (index, kindSampleRate));
    rate.setBounds (headerX (colRate), 0, headerWidth (colRate), rowHeight);
    r.addAndMakeVisible (rate);

    auto& leader = r.leaderCombo;
    leader.setEditableText (false);
    leader.setJustificationType (juce::Justification::centredLeft);
    leader.setTextWhenNothingSelected ("None");
    leader.setTextWhenNoChoicesAvailable ("(no choices)");
    leader.addListener (this);
    leader.getProperties().set (controlTagKey, makeControlTag (index, kindLeader));
    leader.addItem ("None", noLeaderItemId);
    leader.setSelectedId (0, juce::dontSendNotification);
    leader.setBounds (headerX (colLeader), 0, headerWidth (colLeader), rowHeight);
    leader.beforePopup = [this, index] { fillLeaderCombo (index); };
    r.addAndMakeVisible (leader);

    // Hidden until layoutRows has given it its place.
    rowsContent.addChildComponent (r);
    rows.push_back (std::move (row));
    refreshRow (r, entry);
    rowLayout.triggerAsyncUpdate();
}

void MainComponent::refreshRow (Row& r, const DeviceEntry& e)
{
    r.nameLabel.setText (uiText (e.display.name), juce::dontSendNotification);
    // The host name until the device reports its model; then the findings
    // that concern it.
    const auto about = uiText (e.modelReported ? e.display.model : e.display.host);
    setTooltipOf (r.nameLabel, (r.findings.isEmpty() ? about
                                : about.isEmpty()    ? r.findings
                                                     : about + "\n" + r.findings)
                                   .toStdString());
    for (auto* label : { &r.addressLabel, &r.clockSourceLabel, &r.multicastLabel })
        setTooltipOf (*label, r.findings.toStdString());
    r.addressLabel.setText (e.addressKnown ? juce::String (formatIpv4 (e.primaryAddress)) : juce::String(),
                            juce::dontSendNotification);
    r.clockSourceLabel.setText (! e.clockingKnown ? juce::String()
                                : e.reportedSync  ? "External"
                                                  : "Network",
                                juce::dontSendNotification);
    r.multicastLabel.setText (roleText (e), juce::dontSendNotification);

    r.preferredLeaderToggle.setToggleState (e.shown (Cell::preferredLeader) != 0, juce::dontSendNotification);
    r.preferredLeaderToggle.setAlpha (e.isPending (Cell::preferredLeader) ? pendingAlpha : 1.0f);
    setTooltipOf (r.preferredLeaderToggle, e.noteOf (Cell::preferredLeader));

    r.syncToExternalToggle.setToggleState (e.shown (Cell::syncToExternal) != 0, juce::dontSendNotification);
    r.syncToExternalToggle.setAlpha (e.isPending (Cell::syncToExternal) ? pendingAlpha : 1.0f);
    r.syncToExternalToggle.setVisible (e.syncSwitchAvailable);
    setTooltipOf (r.syncToExternalToggle, e.noteOf (Cell::syncToExternal));

    // A rate outside the six choices shows its number with nothing selected.
    const int64_t rate = e.shown (Cell::rate);
    auto& rateCombo = r.sampleRateCombo;
    if (rateCombo.indexOfItemId (rate) >= 0)
        rateCombo.setSelectedId (rate, juce::dontSendNotification);
    else
        rateCombo.setText (rate > 0 ? juce::String (rate) : juce::String(), juce::dontSendNotification);
    rateCombo.setAlpha (e.isPending (Cell::rate) ? pendingAlpha : 1.0f);
    setTooltipOf (rateCombo, e.noteOf (Cell::rate));

    auto& leader = r.leaderCombo;
    if (table.contains (e.shownLeader))
    {
        const int id = e.shownLeader + 1;
        if (leader.indexOfItemId (id) < 0)
        {
            leader.clear (juce::dontSendNotification);
            leader.addItem (uiText (table[e.shownLeader].display.name), id);
            leader.addItem ("None", noLeaderItemId);
        }
        leader.setSelectedId (id, juce::dontSendNotification);
    }
    else
    {
        leader.setSelectedId (0, juce::dontSendNotification);
    }

    r.setAlpha (e.online ? 1.0f : offlineAlpha);
    for (juce::Component* control :
         { (juce::Component*) &r.preferredLeaderToggle, (juce::Component*) &r.syncToExternalToggle,
           (juce::Component*) &r.sampleRateCombo, (juce::Component*) &r.leaderCombo })
        control->setEnabled (e.online);
}

void MainComponent::layoutRows()
{
    rowLayout.cancelPendingUpdate();
    // While many rows come in slices (the discovery window's close), a
    // layout after each slice would paint every row in view again each
    // time: the rows wait, hidden, for the end.
    if (table.addingMany())
        return;

    const auto order = table.displayOrder();
    const auto before = shown;
    shown.clear();
    for (int index : order)
        if (passesFilter (index))
            shown.push_back (index);

    const int count = static_cast<int> (shown.size());
    rowsContent.setSize (rowWidth, count > 0 ? rowPitch * (count - 1) + rowHeight : 0);
    std::vector<char> placed (rows.size(), 0);
    for (int position = 0; position < count; ++position)
    {
        Row* r = rowOf (shown[static_cast<std::size_t> (position)]);
        if (r == nullptr)
            continue;
        placed[static_cast<std::size_t> (r->index)] = 1;
        if (r->shownPosition == position)
            continue;
        r->shownPosition = position;
        moveRow (*r, rowPitch * position);
    }

    // Rows a filter hides leave the selection: an operation on the selected
    // devices reaches only rows the user can see.
    bool selectionDropped = false;
    for (auto& r : rows)
    {
        if (placed[static_cast<std::size_t> (r->index)] != 0)
            continue;
        r->shownPosition = -1;
        r->setVisible (false);
        if (r->selected)
        {
            setSelected (r->index, false);
            selectionDropped = true;
        }
    }
    if (selectionDropped)
        selectionChanged();
    if (shown != before && onFilterChanged)
        onFilterChanged();
}

// Moving a component that is showing asks the window system whether the
// window is minimised, twice (on Linux a round trip to the X server each);
// with hundreds of rows moving down as devices are found, those round trips
// held the message thread for tens of milliseconds a layout. A row is hidden
// while it moves instead, which asks nothing, and shown again at its place;
// the row holding the keyboard focus is moved as it is, so as to keep it.
void MainComponent::moveRow (Row& row, int y)
{
    if (row.isVisible() && ! row.hasKeyboardFocus (true))
        row.setVisible (false);
    row.setBounds (0, y, rowWidth, rowHeight);
    row.setVisible (true);
}

bool MainComponent::passesFilter (int index) const
{
    if (! findingKey.empty() && ! std::binary_search (findingDevices.begin(), findingDevices.end(), index))
        return false;
    return search.isEmpty() || deviceMatchesSearch (table[index], search.toStdString());
}

void MainComponent::setSearchText (const juce::String& text)
{
    if (text == search)
        return;
    search = text;
    layoutRows();
}

void MainComponent::showFinding (const std::string& key)
{
    const HealthFinding* f = key.empty() ? nullptr : controller.health().report().find (key);
    findingKey = f != nullptr ? key : std::string();
    findingDevices = f != nullptr ? f->devices : std::vector<int>();
    std::sort (findingDevices.begin(), findingDevices.end());
    layoutRows();
    if (onFilterChanged)
        onFilterChanged();
}

//==============================================================================
void MainComponent::healthChanged (const HealthReport& report)
{
    applyMarks (report);
    if (findingKey.empty())
        return;
    // The finding shown follows its devices, and ends when it clears.
    const HealthFinding* f = report.find (findingKey);
    auto devices = f != nullptr ? f->devices : std::vector<int>();
    std::sort (devices.begin(), devices.end());
    if (f != nullptr && devices == findingDevices)
        return;
    showFinding (f != nullptr ? findingKey : std::string());
}

void MainComponent::applyMarks (const HealthReport& report)
{
    std::vector<HealthMark> marks (rows.size(), HealthMark::none);
    std::vector<juce::String> texts (rows.size());
    for (const auto& f : report.findings)
    {
        const HealthMark mark = markOf (f.severity);
        const auto sentence = uiText (f.sentence);
        for (int d : f.devices)
        {
            if (d < 0 || d >= rowCount())
                continue;
            auto& m = marks[static_cast<std::size_t> (d)];
            m = std::max (m, mark);
            auto& t = texts[static_cast<std::size_t> (d)];
            t += (t.isEmpty() ? "" : "\n") + sentence;
        }
    }
    for (auto& r : rows)
    {
        const auto k = static_cast<std::size_t> (r->index);
        if (r->mark == marks[k] && r->findings == texts[k])
            continue;
        r->mark = marks[k];
        r->findings = texts[k];
        refreshRow (*r, table[r->index]);
        r->repaint();
    }
}

void MainComponent::Row::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    if (mark != HealthMark::none)
    {
        const auto colour = markColour (*this, mark);
        g.setColour (colour.withAlpha (mark == HealthMark::problem ? problemTintAlpha : noteTintAlpha));
        g.fillRect (area);
        drawHealthIcon (g, { 0.0f, (area.getHeight() - markIconSize) / 2.0f, (float) markIconSize, (float) markIconSize },
                        mark, colour);
    }
    if (selected)
    {
        const auto colour = findColour (juce::LookAndFeel_Quen::rowSelectedColourId);
        g.setColour (colour.withAlpha (selectedFillAlpha));
        g.fillRect (area);
        g.setColour (colour);
        g.drawRect (area, selectedOutline);
    }
}

//==============================================================================
std::vector<int> MainComponent::selectedDevices() const
{
    std::vector<int> out;
    for (int index : shown)
        if (rows[static_cast<std::size_t> (index)]->selected)
            out.push_back (index);
    return out;
}

void MainComponent::setSelected (int index, bool on)
{
    Row* r = rowOf (index);
    if (r == nullptr || r->selected == on)
        return;
    r->selected = on;
    selectionSize += on ? 1 : -1;
    r->repaint();
}

void MainComponent::selectionChanged()
{
    if (onSelectionChanged)
        onSelectionChanged();
}

void MainComponent::selectAllShown()
{
    for (int index : shown)
        setSelected (index, true);
    selectionChanged();
}

void MainComponent::clearSelection()
{
    for (auto& r : rows)
        setSelected (r->index, false);
    selectionChanged();
}

void MainComponent::clickRow (int index, juce::ModifierKeys mods)
{
    const Row* clicked = rowOf (index);
    if (clicked == nullptr || clicked->shownPosition < 0)
        return;

    const Row* from = rowOf (anchor);
    if (mods.isShiftDown() && from != nullptr && from->shownPosition >= 0)
    {
        if (! mods.isCommandDown())
            for (auto& r : rows)
                setSelected (r->index, false);
        const int a = std::min (from->shownPosition, clicked->shownPosition);
        const int b = std::max (from->shownPosition, clicked->shownPosition);
        for (int p = a; p <= b; ++p)
            setSelected (shown[static_cast<std::size_t> (p)], true);
    }
    else if (mods.isCommandDown())
    {
        setSelected (index, ! clicked->selected);
        anchor = index;
    }
    else
    {
        for (auto& r : rows)
            setSelected (r->index, r->index == index);
        anchor = index;
    }
    cursor = index;
    selectionChanged();
}

void MainComponent::moveSelection (int delta, bool extend)
{
    if (shown.empty())
        return;
    const int last = static_cast<int> (shown.size()) - 1;
    const Row* at = rowOf (cursor);
    int position = 0;
    if (at != nullptr && at->shownPosition >= 0)
        position = std::clamp (at->shownPosition + delta, 0, last);
    else   // from before the first row (down) or after the last (up)
        position = std::clamp (delta > 0 ? delta - 1 : last + delta + 1, 0, last);
    const int index = shown[static_cast<std::size_t> (position)];

    const Row* from = rowOf (anchor);
    if (extend && from != nullptr && from->shownPosition >= 0)
    {
        const int a = std::min (from->shownPosition, position);
        const int b = std::max (from->shownPosition, position);
        for (int p = 0; p <= last; ++p)
            setSelected (shown[static_cast<std::size_t> (p)], p >= a && p <= b);
    }
    else
    {
        for (auto& r : rows)
            setSelected (r->index, r->index == index);
        anchor = index;
    }
    cursor = index;
    scrollToShow (index);
    selectionChanged();
}

void MainComponent::scrollToShow (int index)
{
    const Row* r = rowOf (index);
    if (r == nullptr || r->shownPosition < 0)
        return;
    const int top = rowPitch * r->shownPosition;
    const int viewTop = rowsViewport.getViewPositionY();
    const int viewHeight = rowsViewport.getViewHeight();
    if (top < viewTop)
        rowsViewport.setViewPosition (0, top);
    else if (top + rowHeight > viewTop + viewHeight)
        rowsViewport.setViewPosition (0, top + rowHeight - viewHeight);
}

int MainComponent::rowAt (const juce::Component* c) const
{
    for (; c != nullptr && c != &rowsContent; c = c->getParentComponent())
        if (c->getParentComponent() == &rowsContent)
            if (auto* r = dynamic_cast<const Row*> (c))
                return r->index;
    return -1;
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // The row controls keep their clicks to themselves.
    for (auto* c = e.eventComponent; c != nullptr && c != &rowsContent; c = c->getParentComponent())
        if (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr)
            return;
    if (e.eventComponent == &rowsContent)
    {
        clearSelection();
        grabKeyboardFocus();
        return;
    }
    const int index = rowAt (e.eventComponent);
    if (index < 0)
        return;
    clickRow (index, e.mods);
    grabKeyboardFocus();
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const bool shift = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    int delta = 0;
    if (code == juce::KeyPress::upKey)
        delta = -1;
    else if (code == juce::KeyPress::downKey)
        delta = 1;
    else if (code == juce::KeyPress::pageUpKey)
        delta = -pageRows;
    else if (code == juce::KeyPress::pageDownKey)
        delta = pageRows;
    else if (code == juce::KeyPress::homeKey)
        delta = -rowCount();
    else if (code == juce::KeyPress::endKey)
        delta = rowCount();
    else if (code == juce::KeyPress::escapeKey && onEscape)
    {
        onEscape();
        return true;
    }
    if (delta == 0 || key.getModifiers().isCommandDown() || key.getModifiers().isAltDown())
        return false;
    moveSelection (delta, shift);
    return true;
}

void MainComponent::fillLeaderCombo (int index)
{
    Row* r = rowOf (index);
    if (r == nullptr)
        return;

    auto& combo = r->leaderCombo;
    const int selected = combo.getSelectedId();
    combo.clear (juce::dontSendNotification);
    for (int other : table.displayOrder())
        if (other != index && table[other].name[0] != '\0')
            combo.addItem (uiText (table[other].display.name), other + 1);
    combo.addItem ("None", noLeaderItemId);
    combo.setSelectedId (selected, juce::dontSendNotification);
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr)
        return;

    const int tag = controlTag (box);
    const int index = controlTagRow (tag);
    const int kind = controlTagKind (tag);
    const int selected = box->getSelectedId();
    if (! table.contains (index))
        return;

    if (kind == kindSampleRate)
    {
        if (selected > 0)
            controller.setSampleRate (index, selected);
    }
    else if (kind == kindLeader)
    {
        if (selected == noLeaderItemId)
            controller.chooseLeader (index, -1);
        else if (selected > 0)
            controller.chooseLeader (index, selected - 1);
    }
}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == nullptr)
        return;

    const int tag = controlTag (button);
    const int index = controlTagRow (tag);
    const int kind = controlTagKind (tag);
    const bool on = button->getToggleState();
    if (! table.contains (index))
        return;

    if (kind == kindPreferredLeader)
        controller.setPreferredLeader (index, on);
    else if (kind == kindSyncToExternal)
        controller.setSyncToExternal (index, on);
}

//==============================================================================
// The dialog chooses among the manager's interfaces and hands the choice to
// the manager: once the manager has gone it can do neither, so it closes
// (the status line says why). The controller asks for it again when the
// manager is back and still reports an invalid configuration.
void MainComponent::interfacesChanged()
{
    const bool ready = controller.interfaces().managerReady();
    const bool wentAway = managerWasReady && ! ready;
    managerWasReady = ready;
    if (wentAway)
        closeInterfacesDialog();
}

// As "OK" closes it: the modal state ends, and the window goes with it.
void MainComponent::closeInterfacesDialog()
{
    if (interfacesContent == nullptr)
        return;
    if (auto* window = interfacesContent->findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

// The controller asks for the dialog while the manager reports "Invalid
// Config"; it opens from the message loop, so that its modal loop never
// runs inside the controller's tick.
void MainComponent::openInterfacesDialogLater()
{
    if (interfacesDialogOpen || dialogOpenPosted)
        return;
    dialogOpenPosted = true;
    juce::MessageManager::callAsync (
        [self = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (self == nullptr)
                return;
            self->dialogOpenPosted = false;
            if (self->controller.interfaces().needsChoice())
                self->showInterfacesDialog();
        });
}

void MainComponent::showInterfacesDialog()
{
    if (interfacesDialogOpen)
        return;
    interfacesDialogOpen = true;

    auto content = std::make_unique<Interfaces> (controller);
    interfacesContent = content.get();
    content->onDismissed = [self = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (self != nullptr)
            self->interfacesDialogOpen = false;
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Select Interface";
    options.dialogBackgroundColour = dialogBackground;
    options.content.setNonOwned (content.get());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

#if JUCE_MODAL_LOOPS_PERMITTED
    if (nestedLoopsAllowed)
    {
        options.runModal();
        return;
    }
#endif
    // No nested message loop: the framework's Linux loop, which also calls
    // the socket watch, is not re-entrant (a loop run from one of its
    // callbacks frees the callback list the outer round is still going
    // through). The dialog stays open on its own and owns its content; the
    // controller asks again once it is closed (the status may still ask for
    // it).
    options.content.setOwned (content.release());
    interfacesWindow = options.create();
    interfacesWindow->enterModalState (true, nullptr, true);
}
