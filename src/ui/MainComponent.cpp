// The device table's view: its header and rows, laid out from named sizes,
// kept in step with the model, and the row controls' operations.

#include "ui/MainComponent.h"

#include "controller/Controller.h"
#include "controller/DeviceRequests.h"
#include "controller/InterfaceEntry.h"
#include "ui/LookAndFeel_Quen.h"
#include "ui/UiText.h"

#include <algorithm>
#include <iterator>

namespace
{
struct HeaderColumn
{
    const char* text;
    int width;
    juce::Justification justification;
};

const HeaderColumn headerColumns[MainComponent::columnCount] = {
    { "Device name", 200, juce::Justification::bottomLeft },
    { "Primary address", 120, juce::Justification::bottomLeft },
    { "Clock\nsource", 64, juce::Justification::bottomLeft },
    { "Primary v1\nMulticast", 88, juce::Justification::bottomLeft },
    { "Preferred\nleader", 78, juce::Justification::centredBottom },
    { "Enable sync\nto external", 94, juce::Justification::centredBottom },
    { "Sample rate", 94, juce::Justification::bottomLeft },
    { "Device clock leader", 200, juce::Justification::bottomLeft },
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

// Left of the first column, and between two columns.
constexpr int columnGap = 10;
constexpr int headerTop = 10;
// The header holds two lines of its font; the first row starts this far
// under it, and the rows are this far apart.
constexpr int headerLines = 2;
constexpr int headerToRows = 6;
constexpr int rowGap = 6;
// A row is its font's height and this much more (the combo boxes' frames).
constexpr int rowPadding = 8;
// The role's text is wider than the multicast column's header.
constexpr int roleOverhang = 32;
constexpr int scrollBarThickness = 10;

// At its default size the view is as wide as its columns, their gaps and
// the scroll bar right of the leader column; the rows scroll under the
// fixed header and take the rest of its height.
int defaultWidth()
{
    int width = 0;
    for (const auto& column : headerColumns)
        width += columnGap + column.width;
    return width + scrollBarThickness;
}
constexpr int defaultHeight = 540;

const juce::String offlineRole ("Offline");
constexpr float offlineAlpha = 0.45f;
constexpr float pendingAlpha = 0.5f;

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

MainComponent::ControlTag MainComponent::controlTagOf (const juce::Component& control)
{
    const int tag = static_cast<int> (control.getProperties()[controlTagKey]);
    return { controlTagRow (tag), controlTagKind (tag) };
}

bool MainComponent::Geometry::operator== (const Geometry& o) const noexcept
{
    return std::equal (std::begin (x), std::end (x), std::begin (o.x))
           && std::equal (std::begin (width), std::end (width), std::begin (o.width)) && headerHeight == o.headerHeight
           && firstRowY == o.firstRowY && rowHeight == o.rowHeight && rowPitch == o.rowPitch && rowWidth == o.rowWidth;
}

MainComponent::MainComponent (Controller& c, const DialogLauncher& dialogLauncher)
    : controller (c),
      devices (c.devices()),
      dialogs (dialogLauncher)
{
    const auto headerFont = quen::LookAndFeel_Quen::boldFontOf (*this);
    for (int i = 0; i < columnCount; ++i)
    {
        const auto& column = headerColumns[i];
        auto label = std::make_unique<juce::Label> (juce::String(), juce::String::fromUTF8 (column.text));
        label->setFont (headerFont);
        label->setEditable (false, false, false);
        label->setJustificationType (column.justification);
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
    addAndMakeVisible (rowsViewport);

    setSize (defaultWidth(), defaultHeight);

    for (int i = 0; i < devices.size(); ++i)
        addRow (devices[i]);
    applyMarks (controller.health().report());
    devices.addListener (this);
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
    devices.removeListener (this);
    if (interfacesWindow != nullptr)
        delete interfacesWindow.getComponent();
    rows.clear();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (quen::LookAndFeel_Quen::panelColourId));
}

//==============================================================================
// The columns keep their widths but for the name and the leader's, which
// share what the view has beyond its default width; the heights follow the
// fonts.
MainComponent::Geometry MainComponent::computeGeometry() const
{
    Geometry g;
    const int rowFontHeight = juce::roundToInt (quen::LookAndFeel_Quen::mediumFontOf (*this).getHeight());
    const int headerFontHeight = juce::roundToInt (quen::LookAndFeel_Quen::boldFontOf (*this).getHeight());
    g.headerHeight = headerLines * headerFontHeight;
    g.firstRowY = headerTop + g.headerHeight + headerToRows;
    g.rowHeight = rowFontHeight + rowPadding;
    g.rowPitch = g.rowHeight + rowGap;
    g.rowWidth = juce::jmax (0, getWidth() - scrollBarThickness);

    const int extra = juce::jmax (0, getWidth() - defaultWidth());
    int x = columnGap;
    for (int i = 0; i < columnCount; ++i)
    {
        g.x[i] = x;
        g.width[i] = headerColumns[i].width + (i == colName ? extra / 2 : i == colLeader ? extra - extra / 2 : 0);
        x += g.width[i] + columnGap;
    }
    return g;
}

void MainComponent::resized()
{
    const Geometry before = geometry;
    geometry = computeGeometry();
    for (int i = 0; i < columnCount; ++i)
        headerLabels[i]->setBounds (geometry.x[i], headerTop, geometry.width[i], geometry.headerHeight);
    rowsViewport.setBounds (getLocalBounds().withTrimmedTop (geometry.firstRowY));
    if (geometry == before || rows.empty())
        return;
    // Every row is placed again at its new pitch.
    for (auto& r : rows)
    {
        placeRowControls (*r);
        r->shownPosition = -1;
    }
    layoutRows();
}

void MainComponent::placeRowControls (Row& r) const
{
    const auto& g = geometry;
    auto cell = [&g] (Column c) { return juce::Rectangle<int> (g.x[c], 0, g.width[c], g.rowHeight); };
    r.nameLabel.setBounds (cell (colName));
    r.addressLabel.setBounds (cell (colAddress));
    r.clockSourceLabel.setBounds (cell (colClockSource));
    r.multicastLabel.setBounds (cell (colMulticast).withWidth (g.width[colMulticast] + roleOverhang));
    // The switches are square, centred under their headers.
    r.preferredLeaderToggle.setBounds (cell (colPreferred).withSizeKeepingCentre (g.rowHeight, g.rowHeight));
    r.syncToExternalToggle.setBounds (cell (colSync).withSizeKeepingCentre (g.rowHeight, g.rowHeight));
    r.sampleRateCombo.setBounds (cell (colRate));
    r.leaderCombo.setBounds (cell (colLeader));
}

//==============================================================================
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
    if (entry.index != rowCount())
        return;

    auto row = std::make_unique<Row>();
    Row& r = *row;
    r.index = entry.index;
    setUpRowLabels (r);
    setUpRowSwitches (r);
    setUpRowCombos (r);
    placeRowControls (r);

    // Hidden until layoutRows has given it its place.
    rowsContent.addChildComponent (r);
    rows.push_back (std::move (row));
    refreshRow (r, entry);
    rowLayout.triggerAsyncUpdate();
}

void MainComponent::setUpRowLabels (Row& r)
{
    const auto font = quen::LookAndFeel_Quen::mediumFontOf (*this);
    for (auto* label : { &r.nameLabel, &r.addressLabel, &r.clockSourceLabel, &r.multicastLabel })
    {
        label->setFont (font);
        label->setJustificationType (juce::Justification::centredLeft);
        label->setEditable (false, false, false);
        r.addAndMakeVisible (*label);
    }
}

void MainComponent::setUpRowSwitches (Row& r)
{
    auto setUp = [&] (juce::ToggleButton& toggle, int kind)
    {
        toggle.addListener (this);
        toggle.getProperties().set (controlTagKey, makeControlTag (r.index, kind));
        r.addAndMakeVisible (toggle);
    };
    setUp (r.preferredLeaderToggle, kindPreferredLeader);
    setUp (r.syncToExternalToggle, kindSyncToExternal);
}

void MainComponent::setUpRowCombos (Row& r)
{
    auto setUp = [&] (juce::ComboBox& box, int kind, const juce::String& textWhenNothingSelected)
    {
        box.setEditableText (false);
        box.setJustificationType (juce::Justification::centredLeft);
        box.setTextWhenNothingSelected (textWhenNothingSelected);
        box.setTextWhenNoChoicesAvailable ("(no choices)");
        box.addListener (this);
        box.getProperties().set (controlTagKey, makeControlTag (r.index, kind));
        r.addAndMakeVisible (box);
    };

    setUp (r.sampleRateCombo, kindSampleRate, juce::String());
    for (int rateHz : supportedSampleRates)
        r.sampleRateCombo.addItem (juce::String (rateHz), rateHz);

    setUp (r.leaderCombo, kindLeader, "None");
    r.leaderCombo.addItem ("None", noLeaderItemId);
    r.leaderCombo.setSelectedId (0, juce::dontSendNotification);
    r.leaderCombo.beforePopup = [this, index = r.index] { fillLeaderCombo (index); };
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

    refreshLeaderCombo (r, e);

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
    if (devices.addingMany())
        return;

    const auto order = devices.displayOrder();
    const auto before = shown;
    shown.clear();
    for (int index : order)
        if (passesFilter (index))
            shown.push_back (index);

    const int count = static_cast<int> (shown.size());
    rowsContent.setSize (geometry.rowWidth, count > 0 ? geometry.rowPitch * (count - 1) + geometry.rowHeight : 0);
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
        moveRow (*r, geometry.rowPitch * position);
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
    row.setBounds (0, y, geometry.rowWidth, geometry.rowHeight);
    row.setVisible (true);
}

// Until it is opened a leader combo holds only the chosen leader's item (if
// any) and "None".
void MainComponent::refreshLeaderCombo (Row& r, const DeviceEntry& e)
{
    auto& leader = r.leaderCombo;
    if (devices.contains (e.shownLeader))
    {
        const int id = e.shownLeader + 1;
        if (leader.indexOfItemId (id) < 0)
        {
            leader.clear (juce::dontSendNotification);
            leader.addItem (uiText (devices[e.shownLeader].display.name), id);
            leader.addItem ("None", noLeaderItemId);
        }
        leader.setSelectedId (id, juce::dontSendNotification);
    }
    else
    {
        leader.setSelectedId (0, juce::dontSendNotification);
    }
}

void MainComponent::fillLeaderCombo (int index)
{
    Row* r = rowOf (index);
    if (r == nullptr)
        return;

    auto& combo = r->leaderCombo;
    const int selected = combo.getSelectedId();
    combo.clear (juce::dontSendNotification);
    for (int other : devices.displayOrder())
        if (other != index && devices[other].name[0] != '\0')
            combo.addItem (uiText (devices[other].display.name), other + 1);
    combo.addItem ("None", noLeaderItemId);
    combo.setSelectedId (selected, juce::dontSendNotification);
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != nullptr)
        controlChanged (*box, box->getSelectedId());
}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button != nullptr)
        controlChanged (*button, button->getToggleState() ? 1 : 0);
}

void MainComponent::controlChanged (const juce::Component& control, int value)
{
    const auto tag = controlTagOf (control);
    const int index = tag.row;
    if (! devices.contains (index))
        return;

    switch (tag.kind)
    {
        case kindSampleRate:
            if (value > 0)
                controller.setSampleRate (index, value);
            break;
        case kindLeader:
            if (value == noLeaderItemId)
                controller.chooseLeader (index, -1);
            else if (value > 0)
                controller.chooseLeader (index, value - 1);
            break;
        case kindPreferredLeader: controller.setPreferredLeader (index, value != 0); break;
        case kindSyncToExternal: controller.setSyncToExternal (index, value != 0); break;
        default: break;
    }
}
