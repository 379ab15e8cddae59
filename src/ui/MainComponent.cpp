// The device table: the widget half of MainComponent. The header is fixed;
// under it the rows scroll, each row a component whose widgets sit at fixed
// x positions, the rows placed in the table's sort order. Changes made for
// the controller are applied without notification, so the listeners below
// see only the user's actions (and the asynchronous notification of
// selectStoredLeader).

#include "ui/MainComponent.h"

#include "app/Fonts.h"
#include "controller/DisplayText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
const juce::Colour tableBackground (0xff323e44);

struct HeaderColumn
{
    const char* text;
    int x, width;
    juce::Justification justification;
};

const HeaderColumn headerColumns[8] = {
    { "Device name",              10, 200, juce::Justification::bottomLeft },
    { "Primary address",         220, 120, juce::Justification::bottomLeft },
    { "Clock\nsource",           350,  64, juce::Justification::bottomLeft },
    { "Primary v1\nMulticast",   424,  88, juce::Justification::bottomLeft },
    { "Preferred\nleader",       522,  78, juce::Justification::centredBottom },
    { "Enable sync\nto external", 610, 94, juce::Justification::centredBottom },
    { "Sample rate",             714,  94, juce::Justification::bottomLeft },
    { "Device clock leader",     818, 200, juce::Justification::bottomLeft },
};

enum Column { colName, colAddress, colClockSource, colMulticast, colPreferred, colSync, colRate, colLeader };

constexpr int headerY = 10;
constexpr int headerHeight = 34;
constexpr int firstRowY = 50;
constexpr int rowPitch = 30;
constexpr int rowHeight = 24;
constexpr int toggleSize = 24;

// The rows scroll under the fixed header: the area starts where the first
// row did and takes the rest of the component. The scroll bar sits right of
// the leader column (818 + 200).
constexpr int componentWidth = 1028;
constexpr int componentHeight = 540;
constexpr int rowWidth = 1018;
constexpr int scrollBarThickness = componentWidth - rowWidth;

const juce::String offlineRole ("Offline");
constexpr float offlineAlpha = 0.45f;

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
}

MainComponent::MainComponent()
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

    rowsViewport.setScrollBarsShown (true, false);
    rowsViewport.setScrollBarThickness (scrollBarThickness);
    rowsViewport.setViewedComponent (&rowsContent, false);
    rowsViewport.setBounds (0, firstRowY, componentWidth, componentHeight - firstRowY);
    rowsContent.setBounds (0, 0, rowWidth, 0);
    addAndMakeVisible (rowsViewport);

    setSize (componentWidth, componentHeight);

    requestQueue.observer = [this] (const ControlRequest& r)
    {
        requestStateChanged (r);
        if (requestObserver)
            requestObserver (r);
    };
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (tableBackground);
}

void MainComponent::resized()
{
    // Every position is fixed when the widgets are made.
}

void MainComponent::addDeviceRow()
{
    if (deviceCount < 0 || deviceCount >= devices.size())
        return;

    const int row = deviceCount;
    DeviceEntry& e = devices[row];
    e.row = std::make_unique<juce::Component>();
    e.row->setInterceptsMouseClicks (false, true);
    auto& rowComponent = *e.row;

    auto headerX = [this] (Column c) { return headerLabels[c]->getX(); };
    auto headerWidth = [this] (Column c) { return headerLabels[c]->getWidth(); };

    auto makeLabel = [&] (std::unique_ptr<juce::Label>& label, Column column, int width)
    {
        label = std::make_unique<juce::Label> (juce::String(), juce::String());
        label->setFont (rowFont());
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setBounds (headerX (column), 0, width, rowHeight);
        rowComponent.addAndMakeVisible (*label);
    };
    makeLabel (e.nameLabel, colName, 200);
    makeLabel (e.addressLabel, colAddress, 120);
    makeLabel (e.clockSourceLabel, colClockSource, 64);
    makeLabel (e.multicastLabel, colMulticast, 120);

    auto makeToggle = [&] (std::unique_ptr<juce::ToggleButton>& toggle, Column column, int kind)
    {
        toggle = std::make_unique<juce::ToggleButton> (juce::String());
        toggle->addListener (this);
        toggle->getProperties().set (controlTagKey, makeControlTag (row, kind));
        toggle->setBounds (headerX (column) + headerWidth (column) / 2 - toggleSize / 2, 0, toggleSize, rowHeight);
        rowComponent.addAndMakeVisible (*toggle);
    };
    makeToggle (e.preferredLeaderToggle, colPreferred, kindPreferredLeader);
    makeToggle (e.syncToExternalToggle, colSync, kindSyncToExternal);

    e.sampleRateCombo = std::make_unique<juce::ComboBox> (juce::String());
    auto& rate = *e.sampleRateCombo;
    rate.setEditableText (false);
    rate.setJustificationType (juce::Justification::centredLeft);
    rate.setTextWhenNothingSelected (juce::String());
    rate.setTextWhenNoChoicesAvailable ("(no choices)");
    for (int r : supportedRates)
        rate.addItem (juce::String (r), r);
    rate.addListener (this);
    rate.getProperties().set (controlTagKey, makeControlTag (row, kindSampleRate));
    rate.setBounds (headerX (colRate), 0, 94, rowHeight);
    rowComponent.addAndMakeVisible (rate);

    e.leaderCombo = std::make_unique<LeaderCombo>();
    auto& leader = *e.leaderCombo;
    leader.setEditableText (false);
    leader.setJustificationType (juce::Justification::centredLeft);
    leader.setTextWhenNothingSelected ("None");
    leader.setTextWhenNoChoicesAvailable ("(no choices)");
    leader.addListener (this);
    leader.getProperties().set (controlTagKey, makeControlTag (row, kindLeader));
    leader.addItem ("None", noLeaderItemId);
    leader.setSelectedId (0, juce::dontSendNotification);
    leader.setBounds (headerX (colLeader), 0, 200, rowHeight);
    leader.beforePopup = [this, row] { fillLeaderCombo (devices[row]); };
    rowComponent.addAndMakeVisible (leader);

    // Hidden until layoutRows has given it its place.
    rowsContent.addChildComponent (rowComponent);
    rowLayout.triggerAsyncUpdate();
}

void MainComponent::layoutRows()
{
    rowLayout.cancelPendingUpdate();

    std::vector<int> order ((std::size_t) deviceCount);
    for (int i = 0; i < deviceCount; ++i)
        order[(std::size_t) i] = i;
    std::stable_sort (order.begin(), order.end(), [this] (int a, int b)
                      { return std::strcmp (devices[a].sortKey, devices[b].sortKey) < 0; });

    rowsContent.setSize (rowWidth, deviceCount > 0 ? rowPitch * (deviceCount - 1) + rowHeight : 0);
    for (int position = 0; position < deviceCount; ++position)
    {
        DeviceEntry& e = devices[order[(std::size_t) position]];
        if (e.row == nullptr || e.shownPosition == position)
            continue;
        e.shownPosition = position;
        e.row->setBounds (0, rowPitch * position, rowWidth, rowHeight);
        e.row->setVisible (true);
    }
}

void MainComponent::rebuildLeaderCombos()
{
    for (int j = 0; j < deviceCount; ++j)
    {
        DeviceEntry& e = devices[j];
        if (e.leaderName[0] == '\0' || e.leaderCombo == nullptr)
            continue;
        const int shown = e.leaderCombo->getSelectedId();
        if (shown >= 1 && shown <= deviceCount && std::strcmp (devices[shown - 1].name, e.leaderName) == 0)
            continue;
        selectStoredLeader (e);
    }
}

void MainComponent::selectStoredLeader (DeviceEntry& entry)
{
    if (entry.leaderName[0] == '\0' || entry.leaderCombo == nullptr)
        return;

    // Item texts compare exactly: the leader is the device of that very name.
    const DeviceEntry* leader = findDevice (entry.leaderName);
    if (leader == nullptr || leader == &entry || std::strcmp (leader->name, entry.leaderName) != 0)
        return;

    auto& combo = *entry.leaderCombo;
    const int id = leader->index + 1;
    if (combo.indexOfItemId (id) < 0)
    {
        const int selected = combo.getSelectedId();
        combo.clear (juce::dontSendNotification);
        combo.addItem (displayText (leader->name), id);
        combo.addItem ("None", noLeaderItemId);
        combo.setSelectedId (selected, juce::dontSendNotification);
    }
    combo.setSelectedId (id, juce::sendNotificationAsync);
}

void MainComponent::fillLeaderCombo (DeviceEntry& entry)
{
    if (entry.leaderCombo == nullptr)
        return;

    layoutRows();   // the list follows the rows' order
    std::vector<const DeviceEntry*> shown ((std::size_t) deviceCount, nullptr);
    for (int k = 0; k < deviceCount; ++k)
        if (devices[k].shownPosition >= 0 && devices[k].shownPosition < deviceCount)
            shown[(std::size_t) devices[k].shownPosition] = &devices[k];

    auto& combo = *entry.leaderCombo;
    const int selected = combo.getSelectedId();
    combo.clear (juce::dontSendNotification);
    for (const DeviceEntry* other : shown)
        if (other != nullptr && other != &entry && other->name[0] != '\0')
            combo.addItem (displayText (other->name), other->index + 1);
    combo.addItem ("None", noLeaderItemId);
    combo.setSelectedId (selected, juce::dontSendNotification);
}

void MainComponent::setDeviceOnline (DeviceEntry& entry, bool online)
{
    if (entry.online == online || entry.row == nullptr)
        return;

    entry.online = online;
    entry.row->setAlpha (online ? 1.0f : offlineAlpha);
    entry.multicastLabel->setText (online ? entry.role : offlineRole, juce::dontSendNotification);
    for (juce::Component* control : { (juce::Component*) entry.preferredLeaderToggle.get(),
                                      (juce::Component*) entry.syncToExternalToggle.get(),
                                      (juce::Component*) entry.sampleRateCombo.get(),
                                      (juce::Component*) entry.leaderCombo.get() })
        control->setEnabled (online);
}

void MainComponent::showSampleRate (DeviceEntry& entry, int rate)
{
    auto& combo = *entry.sampleRateCombo;
    if (combo.indexOfItemId (rate) >= 0)
        combo.setSelectedId (rate, juce::dontSendNotification);
    else
        combo.setText (rate > 0 ? juce::String (rate) : juce::String(), juce::dontSendNotification);
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr)
        return;

    const int tag = controlTag (box);
    const int row = controlTagRow (tag);
    const int kind = controlTagKind (tag);
    const int selected = box->getSelectedId();
    if (row >= deviceCount)
        return;

    if (kind == kindSampleRate)
    {
        if (selected > 0)
        {
            expectChange (devices[row], Cell::rate, selected);
            SetSampleRate (devices[row].name, selected);
        }
    }
    else if (kind == kindLeader)
    {
        handleLeaderChosen (row, selected);
    }
}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == nullptr)
        return;

    const int tag = controlTag (button);
    const int row = controlTagRow (tag);
    const int kind = controlTagKind (tag);
    const bool on = button->getToggleState();
    if (row >= deviceCount)
        return;

    if (kind == kindPreferredLeader)
    {
        expectChange (devices[row], Cell::preferredLeader, on ? 1 : 0);
        postRequest (row, requestClocking, on ? 3u : 2u);
    }
    else if (kind == kindSyncToExternal)
    {
        expectChange (devices[row], Cell::syncToExternal, on ? 1 : 0);
        postRequest (row, requestClocking, on ? 12u : 8u);
    }
}
