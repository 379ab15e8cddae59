#pragma once

// The device table's view: its header, its rows of widgets, which rows are
// shown and which are selected.

#include <juce_gui_extra/juce_gui_extra.h>

#include "controller/ClockHealth.h"
#include "controller/DeviceTable.h"
#include "controller/InterfaceConfig.h"
#include "ui/DialogLauncher.h"
#include "ui/HealthMarks.h"

#include <functional>
#include <memory>
#include <vector>

class Controller;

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

// The device table's view. A fixed header row, and under it a scrolling area
// with one row of widgets per device of the controller's device table (the
// model), placed in its display order. The columns are laid out in resized()
// from their named widths and the fonts' heights: a wider view gives the
// name and leader columns the extra width, a larger font taller rows.
//
// Each row shows what its device reported (a change asked and not confirmed
// yet shows dimmed, with a tooltip saying what is awaited or why it was put
// back); the row controls call the controller's operations. Everything the
// rows show comes from the model: changes made for the model are applied
// without notification, so the listeners below hear only the user. It also
// opens the Interfaces dialog when the user or the controller asks for it.
//
// Rows concerned by a clock-health finding are tinted and marked with the
// finding's icon, their tooltips say the finding. The rows shown can be
// narrowed to those matching a search text and to the devices of one
// finding (neither changes the order or the rows' indexes). Rows are
// selected with the mouse (click, Ctrl+click, Shift+click) and the keys
// (arrows, with Shift to extend; selectAllShown), for the operations on
// many devices; rows that a filter hides leave the selection.
class MainComponent : public juce::Component,
                      private DeviceTable::Listener,
                      private InterfaceConfig::Listener,
                      private ClockHealth::Listener,
                      private juce::Button::Listener,
                      private juce::ComboBox::Listener
{
public:
    // dialogs: how the Interfaces dialog opens (see DialogLauncher).
    MainComponent (Controller& controller, const DialogLauncher& dialogs);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // One device's row of widgets. Its background shows whether it is
    // selected and the worst clock-health finding that concerns it.
    struct Row : juce::Component
    {
        juce::Label nameLabel, addressLabel, clockSourceLabel, multicastLabel;
        juce::ToggleButton preferredLeaderToggle, syncToExternalToggle;
        juce::ComboBox sampleRateCombo;
        LeaderCombo leaderCombo;
        int index = -1;           // its entry's index
        int shownPosition = -1;   // display position the row was last placed at (-1: hidden)
        bool selected = false;
        HealthMark mark = HealthMark::none;
        juce::String findings;   // the sentences of the findings that concern it, one a line

        void paint (juce::Graphics& g) override;
    };
    // The row of entry index (nullptr for none).
    Row* rowOf (int index) const;
    int rowCount() const noexcept { return static_cast<int> (rows.size()); }

    // Places every row at its position in the display order (rows whose
    // position did not change are not touched) and sizes the scrolling
    // area. Runs asynchronously after rows are added or re-keyed.
    void layoutRows();
    void moveRow (Row& row, int y);

    //==========================================================================
    // Which rows are shown.
    // Only rows whose device matches text (see deviceMatchesSearch).
    void setSearchText (const juce::String& text);
    const juce::String& searchText() const noexcept { return search; }
    // Only the devices of the finding with that key, while it lasts; empty:
    // every device.
    void showFinding (const std::string& key);
    const std::string& shownFinding() const noexcept { return findingKey; }
    // The shown rows' entry indexes, top to bottom.
    const std::vector<int>& shownDevices() const noexcept { return shown; }
    // Told when the rows shown or the finding shown changed.
    std::function<void()> onFilterChanged;

    //==========================================================================
    // Selection.
    // The selected devices' entry indexes, in display order.
    std::vector<int> selectedDevices() const;
    int selectedCount() const noexcept { return selectionSize; }
    void selectAllShown();
    void clearSelection();
    // A click on a row (entry index) with these modifiers: alone selects
    // the row only, with Ctrl (Cmd) adds or removes it, with Shift selects
    // the range from the last row clicked.
    void clickRow (int index, juce::ModifierKeys mods);
    // The arrow keys: moves the selection by delta rows among those shown;
    // with extend, grows or shrinks the range.
    void moveSelection (int delta, bool extend);
    // Told whenever the selection changed.
    std::function<void()> onSelectionChanged;
    // Escape pressed in the table.
    std::function<void()> onEscape;

    // Opens the "Select Interface" dialog unless one is open.
    void showInterfacesDialog();
    bool interfacesDialogIsOpen() const noexcept { return interfacesDialogOpen; }

    // The header's columns, from the device name to its clock leader.
    static constexpr int columnCount = 8;
    static constexpr int noLeaderItemId = 1000;
    static constexpr int kindSampleRate = 0x100;
    static constexpr int kindLeader = 0x200;
    static constexpr int kindPreferredLeader = 0x300;
    static constexpr int kindSyncToExternal = 0x400;
    static constexpr const char* controlTagKey = "cnfo";
    // The "cnfo" tag: row index bits 0-7 and kind bits 8-15 as always; a row
    // index of 256 or more carries its upper bits from bit 16 on.
    static int makeControlTag (int row, int kind) noexcept { return (row & 0xff) | kind | ((row >> 8) << 16); }
    static int controlTagRow (int tag) noexcept { return (tag & 0xff) | ((tag >> 16) << 8); }
    static int controlTagKind (int tag) noexcept { return tag & 0xff00; }
    // A row control's tag, read back from its properties.
    struct ControlTag
    {
        int row;
        int kind;
    };
    static ControlTag controlTagOf (const juce::Component& control);

    // The scrolling area under the header: the viewport and the component
    // that holds the rows (declared before the rows, which it outlives).
    juce::Viewport rowsViewport;
    juce::Component rowsContent;

private:
    // DeviceTable::Listener
    void deviceAdded (const DeviceEntry& entry) override;
    void deviceChanged (const DeviceEntry& entry) override;
    void orderChanged() override;
    void manyAddsEnded() override;
    // InterfaceConfig::Listener
    void interfacesChanged() override;
    // ClockHealth::Listener
    void healthChanged (const HealthReport& report) override;

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // Where the columns and rows go, from the view's width and the fonts.
    struct Geometry
    {
        int x[columnCount] {}, width[columnCount] {};
        int headerHeight = 0, firstRowY = 0;
        int rowHeight = 0, rowPitch = 0, rowWidth = 0;
        bool operator== (const Geometry& o) const noexcept;
    };
    Geometry computeGeometry() const;
    void placeRowControls (Row& row) const;
    void setUpRowLabels (Row& row);
    void setUpRowSwitches (Row& row);
    void setUpRowCombos (Row& row);
    // A row control was changed by the user: the operation its tag names.
    void controlChanged (const juce::Component& control, int value);

    void addRow (const DeviceEntry& entry);
    void refreshLeaderCombo (Row& row, const DeviceEntry& entry);
    void refreshRow (Row& row, const DeviceEntry& entry);
    // Fills a leader combo with every other device in display order and
    // "None", keeping its selection (done when the user opens it).
    void fillLeaderCombo (int index);
    void openInterfacesDialogLater();
    void closeInterfacesDialog();
    bool passesFilter (int index) const;
    void applyMarks (const HealthReport& report);
    void setSelected (int index, bool on);
    void selectionChanged();
    void scrollToShow (int index);
    int rowAt (const juce::Component* c) const;

    struct RowLayout : juce::AsyncUpdater
    {
        explicit RowLayout (MainComponent& c) : owner (c) {}
        void handleAsyncUpdate() override { owner.layoutRows(); }
        MainComponent& owner;
    };

    Controller& controller;
    DeviceTable& devices;   // the model
    const DialogLauncher& dialogs;
    std::unique_ptr<juce::Label> headerLabels[columnCount];
    Geometry geometry;
    std::vector<std::unique_ptr<Row>> rows;   // by entry index
    RowLayout rowLayout { *this };

    juce::String search;
    std::string findingKey;
    std::vector<int> findingDevices;   // sorted
    std::vector<int> shown;            // entry indexes of the shown rows, top to bottom
    int selectionSize = 0;
    int anchor = -1;   // the row a Shift range starts from
    int cursor = -1;   // the row the arrow keys move from

    bool interfacesDialogOpen = false;
    bool dialogOpenPosted = false;
    bool managerWasReady = false;
    // The open dialog's content, whichever way it was opened.
    juce::Component::SafePointer<juce::Component> interfacesContent;
    // The Interfaces dialog while it is open without a nested loop (it
    // deletes itself when closed; a window still open goes with this one).
    juce::Component::SafePointer<juce::DialogWindow> interfacesWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
