// The views added for clock health and many devices: rows marked by
// findings, the filters, the selection, the health line, the dialog that
// asks for a value, and the events pane; on a controller that is not
// started.

#include "controller/Controller.h"
#include "controller/test_host.h"
#include "ui/BulkDialog.h"
#include "ui/EventsView.h"
#include "ui/HealthLine.h"
#include "ui/MainView.h"
#include "ui/juce_test_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Registering the framework environment here means the message manager and desktop exist before
// any fixture builds a component; the test library takes ownership of the new object and runs its
// SetUp once before the first test.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// Browsing is turned off, so the only devices are the ones the tests add through the registry.
Controller::Options noBrowsing()
{
    Controller::Options o;
    o.browse = false;
    return o;
}

// Six devices, all following FOH-Console at 48 kHz: Amp, Desk, FOH-Console,
// Mic, Rec, Wall in display order (indexes in the order added).
struct ViewFixture : ::testing::Test
{
    // Members are built in declaration order, which this order relies on: the controller needs the
    // host, the view needs the controller and the launcher, and the two references bind only after
    // the objects they name exist.
    TestHost host;
    Controller controller { host, noBrowsing() };
    DialogLauncher dialogs { true };
    MainView view { controller, dialogs };
    MainComponent& table = view.tableView();
    DeviceTable& devices = controller.devices();

    void SetUp() override
    {
        // Places the view at the origin at its own default size, the size the geometry test
        // checks.
        view.setBounds (0, 0, view.getWidth(), view.getHeight());
        // Added out of alphabetical order, so a device's index (Wall 0, FOH-Console 1, ... Desk 5)
        // differs from its display place (Amp, Desk, FOH-Console, Mic, Rec, Wall).
        for (const char* n : { "Wall", "FOH-Console", "Amp", "Rec", "Mic", "Desk" })
        {
            DeviceEntry& e = *controller.registry().findOrAddDevice (n);
            e.clockingKnown = true;
            // One leader and five followers, all at 48 kHz, so the first assessment finds nothing
            // and every row starts unmarked.
            e.role = std::string (n) == "FOH-Console" ? ClockRole::leader : ClockRole::follower;
            e.sampleRate = 48000;
            // Each edit to an entry is followed by changed(), here and in every test, so the table
            // and the health model see the new values.
            devices.changed (e);
        }
        table.layoutRows();
        assess();
    }

    void assess()
    {
        // Moves the test clock on by one full refresh interval (given in microseconds, the host
        // counts milliseconds) before each update, so each assessment runs at a later time than
        // the last.
        host.advanceMs (ClockHealth::refreshIntervalUs / 1000);
        controller.health().update (host.nowUs());
    }

    // The index is the device's place in adding order, not its display place.
    int index (const char* name) { return devices.find (name)->index; }
    // Typed in the search field: the field tells the table from the message loop.
    void search (const char* text)
    {
        // The second argument sends the change notification; the table only hears it once the
        // message loop runs, hence the short dispatch.
        view.searchField().setText (text, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    std::vector<std::string> names (const std::vector<int>& indexes)
    {
        std::vector<std::string> out;
        for (int i : indexes)
            out.push_back (devices[i].name);
        return out;
    }
    // Both lists come back in display order, as the expected vectors are written.
    std::vector<std::string> shown() { return names (table.shownDevices()); }
    std::vector<std::string> selected() { return names (table.selectedDevices()); }
};
}

TEST_F (ViewFixture, TheBarSitsAboveTheTableWhichKeepsItsPlaces)
{
    // The table keeps its own 1028 by 540 below the bar; the search field sits 10 pixels from the
    // right edge, and the health line must end at least 10 pixels before the field.
    EXPECT_EQ (view.getWidth(), 1028);
    EXPECT_EQ (view.getHeight(), MainView::barHeight + 540);
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (0, MainView::barHeight, 1028, 540));
    EXPECT_EQ (view.searchField().getBounds(),
               juce::Rectangle<int> (1028 - 10 - MainView::searchWidth, 4, MainView::searchWidth, 24));
    EXPECT_EQ (view.healthLine().getX(), 10);
    EXPECT_LE (view.healthLine().getRight(), view.searchField().getX() - 10);
}

TEST_F (ViewFixture, RowsOfAFindingAreMarkedAndSayIt)
{
    // Row 0 is Wall, the first device added.
    EXPECT_EQ (table.rowOf (0)->mark, HealthMark::none);
    DeviceEntry& rec = devices[index ("Rec")];
    rec.sampleRate = 96000;
    devices.changed (rec);
    DeviceEntry& wall = devices[index ("Wall")];
    wall.online = false;
    devices.changed (wall);
    assess();

    // r is held across the next assessment: the same row object is updated in place, not rebuilt.
    auto& r = *table.rowOf (rec.index);
    EXPECT_EQ (r.mark, HealthMark::problem);
    EXPECT_EQ (r.addressLabel.getTooltip(), "Rec at 96 kHz, the leader at 48 kHz");
    EXPECT_EQ (table.rowOf (wall.index)->mark, HealthMark::note);
    EXPECT_EQ (table.rowOf (wall.index)->multicastLabel.getTooltip(), "Wall is offline");
    EXPECT_EQ (table.rowOf (index ("Amp"))->mark, HealthMark::none);

    // Fixed: the marks go.
    rec.sampleRate = 48000;
    devices.changed (rec);
    assess();
    EXPECT_EQ (r.mark, HealthMark::none);
    EXPECT_EQ (r.addressLabel.getTooltip(), "");
}

TEST_F (ViewFixture, SearchAndFindingNarrowTheRowsWithoutMovingTheirIndexes)
{
    EXPECT_EQ (shown(), (std::vector<std::string> { "Amp", "Desk", "FOH-Console", "Mic", "Rec", "Wall" }));

    // The search ignores case: "m" lets through Amp and Mic but not FOH-Console.
    search ("m");
    EXPECT_EQ (shown(), (std::vector<std::string> { "Amp", "Mic" }));
    const auto& mic = *table.rowOf (index ("Mic"));
    // Rows are 30 pixels apart, so the second visible row sits at 30; the content height is then
    // 30 times (shown minus one) plus one 24-pixel row.
    EXPECT_EQ (mic.getY(), 30);   // second place
    EXPECT_FALSE (table.rowOf (index ("Desk"))->isVisible());
    // Hidden rows do not renumber the others: Mic's control tag still carries its device index.
    EXPECT_EQ (MainComponent::controlTagRow (static_cast<int> (mic.sampleRateCombo.getProperties()["cnfo"])),
               index ("Mic"));
    EXPECT_EQ (table.rowsContent.getHeight(), 30 + 24);

    // A finding's devices, within the search.
    DeviceEntry& mic2 = devices[index ("Mic")];
    DeviceEntry& desk = devices[index ("Desk")];
    mic2.sampleRate = desk.sampleRate = 96000;
    devices.changed (mic2);
    devices.changed (desk);
    assess();
    // Clears the search first, so the finding alone picks Desk and Mic.
    view.showAllDevices();
    table.showFinding ("rateMismatch/96000");
    EXPECT_EQ (shown(), (std::vector<std::string> { "Desk", "Mic" }));
    search ("de");
    EXPECT_EQ (shown(), (std::vector<std::string> { "Desk" }));

    // The finding clears: every device the search lets through again.
    mic2.sampleRate = desk.sampleRate = 48000;
    devices.changed (mic2);
    devices.changed (desk);
    assess();
    // The finding drops out of the table on its own once the assessment no longer reports it,
    // while the search "de" stays.
    EXPECT_EQ (table.shownFinding(), "");
    EXPECT_EQ (shown(), (std::vector<std::string> { "Desk" }));

    // Escape in the table empties the search.
    table.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (view.searchField().getText(), "");
    EXPECT_EQ (shown().size(), 6u);
}

TEST_F (ViewFixture, ClicksAndKeysSelectRows)
{
    const auto none = juce::ModifierKeys();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    int told = 0;
    // Counts selection notifications; the check below expects exactly one per step.
    table.onSelectionChanged = [&told] { ++told; };

    struct Step
    {
        const char* row;   // clicked, or nullptr for a key
        juce::ModifierKeys mods;
        int keyDelta;   // with row nullptr: the arrow keys
        bool extend;
        std::vector<std::string> selected;
    };
    const Step steps[] = {
        { "Desk", none, 0, false, { "Desk" } },
        { "Mic", ctrl, 0, false, { "Desk", "Mic" } },
        { "Desk", ctrl, 0, false, { "Mic" } },
        { "Amp", shift, 0, false, { "Amp", "Desk" } },   // from the row last clicked
        { "FOH-Console", none, 0, false, { "FOH-Console" } },
        { nullptr, none, 1, true, { "FOH-Console", "Mic" } },
        { nullptr, none, 1, true, { "FOH-Console", "Mic", "Rec" } },
        { nullptr, none, -2, true, { "FOH-Console" } },
        { nullptr, none, -1, false, { "Desk" } },
        { nullptr, none, -10, false, { "Amp" } },   // stops at the first row
    };
    for (const auto& s : steps)
    {
        if (s.row != nullptr)
            table.clickRow (index (s.row), s.mods);
        else
            table.moveSelection (s.keyDelta, s.extend);
        EXPECT_EQ (selected(), s.selected) << (s.row != nullptr ? s.row : "key");
    }
    EXPECT_EQ (told, static_cast<int> (std::size (steps)));
    EXPECT_TRUE (table.rowOf (index ("Amp"))->selected);

    // Select all takes the rows shown; a search drops the rows it hides.
    search ("e");
    // "e" shows Desk, FOH-Console and Rec; narrowing to "r" then keeps only Rec selected, so the
    // selection never holds a hidden row.
    table.selectAllShown();
    EXPECT_EQ (selected(), (std::vector<std::string> { "Desk", "FOH-Console", "Rec" }));
    EXPECT_EQ (table.selectedCount(), 3);
    search ("r");
    EXPECT_EQ (selected(), (std::vector<std::string> { "Rec" }));
    EXPECT_EQ (table.selectedCount(), 1);

    // The arrow keys reach the selection through the table's key handler.
    view.showAllDevices();
    table.clickRow (index ("Amp"), none);
    // keyPressed returns true when the table uses the key; Shift+Down extends from Amp to the next
    // shown row.
    EXPECT_TRUE (table.keyPressed (juce::KeyPress (juce::KeyPress::downKey, shift, 0)));
    EXPECT_EQ (selected(), (std::vector<std::string> { "Amp", "Desk" }));
    EXPECT_FALSE (table.keyPressed (juce::KeyPress ('a', ctrl, 'a')));   // left to the window's commands
}

TEST_F (ViewFixture, TheHealthLineShowsTheSummaryOrTheFindingsWorstFirst)
{
    HealthLine& line = view.healthLine();
    ASSERT_EQ (line.chips().size(), 1u);
    EXPECT_EQ (line.chips()[0].kind, HealthLine::Chip::summary);
    // The summary text is built from UTF-8 bytes so the separator character matches what the line
    // builds.
    EXPECT_EQ (line.chips()[0].full, juce::String::fromUTF8 ("1 leader: FOH-Console \xC2\xB7 6 devices at 48 kHz"));

    devices[index ("Wall")].online = false;
    devices.changed (devices[index ("Wall")]);
    devices[index ("Rec")].sampleRate = 96000;
    devices.changed (devices[index ("Rec")]);
    assess();
    // A problem sorts before a note, whatever order the devices were changed in.
    ASSERT_EQ (line.chips().size(), 2u);
    EXPECT_EQ (line.chips()[0].full, "Rec at 96 kHz, the leader at 48 kHz");
    EXPECT_EQ (line.chips()[0].mark, HealthMark::problem);
    EXPECT_EQ (line.chips()[1].full, "Wall is offline");
    EXPECT_EQ (line.chips()[1].mark, HealthMark::note);

    // A click on a chip shows its devices; a second click all of them.
    auto click = [&line] (const HealthLine::Chip& chip)
    {
        // A mouse event at the chip's centre is handed straight to mouseUp, so no real click or
        // message loop is needed.
        const auto at = chip.area.getCentre().toFloat();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &line, &line, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1,
                                  false);
        line.mouseUp (e);
    };
    click (line.chips()[0]);
    EXPECT_EQ (table.shownFinding(), "rateMismatch/96000");
    EXPECT_EQ (shown(), (std::vector<std::string> { "Rec" }));
    // Clicking the same chip again toggles its filter off and all six rows return.
    click (line.chips()[0]);
    EXPECT_EQ (table.shownFinding(), "");
    EXPECT_EQ (shown().size(), 6u);

    // Narrow: the findings that do not fit are behind "+N more".
    line.setSize (250, line.getHeight());
    ASSERT_EQ (line.chips().size(), 2u);
    EXPECT_EQ (line.chips()[1].kind, HealthLine::Chip::more);
    EXPECT_EQ (line.chips()[1].text, "+1 more");
    EXPECT_EQ (line.chips()[1].full, "Wall is offline");
    EXPECT_LE (line.chips()[0].area.getRight(), line.chips()[1].area.getX());
    EXPECT_LE (line.chips()[1].area.getRight(), 250);
}

TEST (BulkDialogs, TheValueIsChosenBeforeItCanBeSet)
{
    struct Case
    {
        BulkSetting setting;
        int itemId;
        int value;
        const char* title;
    };
    const Case cases[] = {
        { BulkSetting::sampleRate, 96000, 96000, "Set rate for 64 devices" },
        { BulkSetting::preferredLeader, BulkDialog::offItemId, 0, "Set preferred leader for 64 devices" },
        { BulkSetting::syncToExternal, BulkDialog::onItemId, 1, "Set sync to external for 64 devices" },
    };
    for (const auto& c : cases)
    {
        // Each case builds a fresh dialog; the Set button stays off until a value is chosen.
        BulkDialog dialog (c.setting, 64);
        EXPECT_EQ (BulkDialog::title (c.setting, 64), c.title);
        int got = -1;
        dialog.onChosen = [&got, &c] (BulkSetting s, int value)
        {
            EXPECT_EQ (s, c.setting);
            got = value;
        };
        EXPECT_FALSE (dialog.setButton.isEnabled());
        // For the sample rate the item id is the rate itself; off and on map to the values 0 and 1
        // in the callback.
        dialog.choice.setSelectedId (c.itemId, juce::sendNotificationSync);
        EXPECT_TRUE (dialog.setButton.isEnabled());
        dialog.setButton.triggerClick();
        // onChosen only fires after the message loop runs, not inside triggerClick.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (got, c.value);
    }
    BulkDialog one (BulkSetting::sampleRate, 1);
    EXPECT_EQ (one.prompt.getText(), "Sample rate for 1 device:");

    // The keys: the arrows move the choice (from none, Down is the first
    // rate), Return sets it.
    int got = 0;
    one.onChosen = [&got] (BulkSetting, int value) { got = value; };
    // Return is consumed even with nothing chosen, but no value is delivered.
    EXPECT_TRUE (one.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (got, 0);   // nothing chosen yet
    // From no selection, five downs reach the fifth rate, 176400, and one up returns to 96000.
    for (int k = 0; k < 5; ++k)
        one.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    one.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (one.choice.getSelectedId(), 96000);
    one.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (got, 96000);
}

TEST (EventsPane, NewestFirstSavedOldestFirst)
{
    TestHost host;
    DeviceTable table;
    DeviceEvents events (table, host);
    EventsView view (events);
    table.add ("First");
    // Advancing the host clock gives the two events different times.
    host.advanceMs (1500);
    table.add ("Second");

    // Refreshed a moment later, not at once.
    EXPECT_EQ (view.countLabel.getText(), "0 events");
    // The view updates on its timer, so the count stays at zero until the loop has run past one
    // refresh period.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (EventsView::refreshMs + 100);
    EXPECT_EQ (view.countLabel.getText(), "2 events");

    // The expected stamp is built from the event's own wall time, date and time then milliseconds,
    // so the check holds in any time zone.
    const auto stamp = juce::Time (events.all()[1].wallMs).formatted ("%Y-%m-%d %H:%M:%S");
    // The pane lists newest first, while asText below writes the oldest first.
    EXPECT_EQ (
        view.rowText (0),
        stamp + juce::String::formatted (".%03d  Found Second", juce::Time (events.all()[1].wallMs).getMilliseconds()));
    EXPECT_TRUE (view.rowText (1).endsWith ("  Found First"));
    const auto lines = juce::StringArray::fromLines (view.asText().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].endsWith ("Found First"));
    EXPECT_TRUE (lines[1].endsWith ("Found Second"));
}
