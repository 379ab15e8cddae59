// The device table: the widget half of MainComponent. Every position is
// fixed when a widget is made; changes made for the controller are applied
// without notification, so the listeners below see only the user's actions
// (and the asynchronous notification of selectStoredLeader).

#include "ui/MainComponent.h"

#include "app/Fonts.h"
#include "controller/DisplayText.h"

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

    setSize (1028, 540);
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
    if (deviceCount < 0 || deviceCount >= maxDevices)
        return;

    const int row = deviceCount;
    DeviceEntry& e = devices[row];
    const int y = firstRowY + rowPitch * row;

    auto headerX = [this] (Column c) { return headerLabels[c]->getX(); };
    auto headerWidth = [this] (Column c) { return headerLabels[c]->getWidth(); };

    auto makeLabel = [&] (std::unique_ptr<juce::Label>& label, Column column, int width)
    {
        label = std::make_unique<juce::Label> (juce::String(), juce::String());
        label->setFont (rowFont());
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setBounds (headerX (column), y, width, rowHeight);
        addAndMakeVisible (*label);
    };
    makeLabel (e.nameLabel, colName, 200);
    makeLabel (e.addressLabel, colAddress, 120);
    makeLabel (e.clockSourceLabel, colClockSource, 64);
    makeLabel (e.multicastLabel, colMulticast, 120);

    auto makeToggle = [&] (std::unique_ptr<juce::ToggleButton>& toggle, Column column, int kind)
    {
        toggle = std::make_unique<juce::ToggleButton> (juce::String());
        toggle->addListener (this);
        toggle->getProperties().set (controlTagKey, row + kind);
        toggle->setBounds (headerX (column) + headerWidth (column) / 2 - toggleSize / 2, y, toggleSize, rowHeight);
        addAndMakeVisible (*toggle);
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
    rate.getProperties().set (controlTagKey, row + kindSampleRate);
    rate.setBounds (headerX (colRate), y, 94, rowHeight);
    addAndMakeVisible (rate);

    e.leaderCombo = std::make_unique<juce::ComboBox> (juce::String());
    auto& leader = *e.leaderCombo;
    leader.setEditableText (false);
    leader.setJustificationType (juce::Justification::centredLeft);
    leader.setTextWhenNothingSelected ("None");
    leader.setTextWhenNoChoicesAvailable ("(no choices)");
    leader.addListener (this);
    leader.getProperties().set (controlTagKey, row + kindLeader);
    leader.addItem ("None", noLeaderItemId);
    leader.setSelectedId (0, juce::dontSendNotification);
    leader.setBounds (headerX (colLeader), y, 200, rowHeight);
    addAndMakeVisible (leader);
}

void MainComponent::rebuildLeaderCombos()
{
    for (int j = 0; j < deviceCount; ++j)
    {
        auto* combo = devices[j].leaderCombo.get();
        if (combo == nullptr)
            continue;

        combo->clear (juce::dontSendNotification);
        for (int k = 0; k < deviceCount; ++k)
            if (k != j && devices[k].name[0] != '\0')
                combo->addItem (displayText (devices[k].name), k + 1);
        combo->addItem ("None", noLeaderItemId);
    }

    for (int j = 0; j < deviceCount; ++j)
        selectStoredLeader (devices[j]);
}

void MainComponent::selectStoredLeader (DeviceEntry& entry)
{
    if (entry.leaderName[0] == '\0' || entry.leaderCombo == nullptr)
        return;

    auto& combo = *entry.leaderCombo;
    const juce::String wanted = displayText (entry.leaderName);
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == wanted)
            combo.setSelectedId (combo.getItemId (i), juce::sendNotificationAsync);
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr)
        return;

    const int tag = controlTag (box);
    const int row = tag & 0xff;
    const int kind = tag & 0xff00;
    const int selected = box->getSelectedId();
    if (row >= deviceCount)
        return;

    if (kind == kindSampleRate)
    {
        if (selected > 0)
            SetSampleRate (devices[row].name, selected);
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
    const int row = tag & 0xff;
    const int kind = tag & 0xff00;
    const bool on = button->getToggleState();
    if (row >= deviceCount)
        return;

    if (kind == kindPreferredLeader)
        postRequest (row, requestClocking, on ? 3u : 2u);
    else if (kind == kindSyncToExternal)
        postRequest (row, requestClocking, on ? 12u : 8u);
}
