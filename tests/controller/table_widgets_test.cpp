// The device table's and the Interfaces dialog's widgets, without the
// media-network stack: geometry, control tags, combo ids, the leader combos,
// the row handlers' requests, the dialog's "OK" rules and how it follows the
// interface list, and where the main window goes on the displays.

#include "app/AppLog.h"
#include "app/SettingsStore.h"
#include "browse/db_tree.h"
#include "controller/DisplayText.h"
#include "controller/SocketWatch.h"
#include "ui/InterfacesDialog.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

std::string name (int i)
{
    char text[16];
    std::snprintf (text, sizeof (text), "Dev-%02d", i);
    return text;
}

int tag (const juce::Component& c)
{
    return static_cast<int> (c.getProperties()["cnfo"]);
}

std::vector<int> itemIds (const juce::ComboBox& box)
{
    std::vector<int> ids;
    for (int i = 0; i < box.getNumItems(); ++i)
        ids.push_back (box.getItemId (i));
    return ids;
}

// Reads the application log written while body runs.
template <typename Body>
juce::String logOf (Body&& body)
{
    const juce::File config = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("quen-widget-log", "");
    config.createDirectory();
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    openApplicationLog ("widget test");
    body();
    closeApplicationLog();
    unsetenv ("XDG_CONFIG_HOME");
    const juce::String log = config.getChildFile ("Quen/Quendariset.log").loadFileAsString();
    config.deleteRecursively();
    return log;
}

// A widget's bounds in the table component's coordinates.
juce::Rectangle<int> inTable (const MainComponent& mc, const juce::Component& c)
{
    return mc.getLocalArea (&c, c.getLocalBounds());
}

std::vector<std::string> shownOrder (MainComponent& mc)
{
    mc.layoutRows();
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 0; i < mc.deviceCount; ++i)
        rows.emplace_back (inTable (mc, *mc.devices[i].nameLabel).getY(), mc.devices[i].name);
    std::sort (rows.begin(), rows.end());
    std::vector<std::string> names;
    for (const auto& r : rows)
        names.push_back (r.second);
    return names;
}

std::vector<std::string> itemTexts (const juce::ComboBox& box)
{
    std::vector<std::string> texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.push_back (box.getItemText (i).toStdString());
    return texts;
}
}

TEST (DeviceTable, HeaderRowAndScrollingArea)
{
    MainComponent mc;
    EXPECT_EQ (mc.getWidth(), 1028);
    EXPECT_EQ (mc.getHeight(), 540);
    struct H { const char* text; juce::Rectangle<int> bounds; };
    const H headers[] = {
        { "Device name", { 10, 10, 200, 34 } },        { "Primary address", { 220, 10, 120, 34 } },
        { "Clock\nsource", { 350, 10, 64, 34 } },      { "Primary v1\nMulticast", { 424, 10, 88, 34 } },
        { "Preferred\nleader", { 522, 10, 78, 34 } },  { "Enable sync\nto external", { 610, 10, 94, 34 } },
        { "Sample rate", { 714, 10, 94, 34 } },        { "Device clock leader", { 818, 10, 200, 34 } },
    };
    ASSERT_EQ (mc.getNumChildComponents(), 9);
    for (int i = 0; i < 8; ++i)
    {
        auto* label = dynamic_cast<juce::Label*> (mc.getChildComponent (i));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), juce::String (headers[i].text));
        EXPECT_EQ (label->getBounds(), headers[i].bounds);
        EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
    }
    // The rows scroll below the header, from where the first row starts.
    EXPECT_EQ (mc.getChildComponent (8), &mc.rowsViewport);
    EXPECT_EQ (mc.rowsViewport.getBounds(), juce::Rectangle<int> (0, 50, 1028, 490));
}

TEST (DeviceTable, RowsGeometryTagsAndInitialRequests)
{
    MainComponent mc;
    for (int i = 0; i < 16; ++i)
        ASSERT_NE (mc.findOrAddDevice (name (i).c_str()), nullptr);
    EXPECT_EQ (mc.deviceCount, 16);
    mc.layoutRows();

    for (int i = 0; i < 16; ++i)
    {
        const DeviceEntry& e = mc.devices[i];
        const int y = 50 + 30 * i;
        EXPECT_EQ (inTable (mc, *e.nameLabel), juce::Rectangle<int> (10, y, 200, 24));
        EXPECT_EQ (inTable (mc, *e.addressLabel), juce::Rectangle<int> (220, y, 120, 24));
        EXPECT_EQ (inTable (mc, *e.clockSourceLabel), juce::Rectangle<int> (350, y, 64, 24));
        EXPECT_EQ (inTable (mc, *e.multicastLabel), juce::Rectangle<int> (424, y, 120, 24));
        EXPECT_EQ (inTable (mc, *e.preferredLeaderToggle), juce::Rectangle<int> (549, y, 24, 24));
        EXPECT_EQ (inTable (mc, *e.syncToExternalToggle), juce::Rectangle<int> (645, y, 24, 24));
        EXPECT_EQ (inTable (mc, *e.sampleRateCombo), juce::Rectangle<int> (714, y, 94, 24));
        EXPECT_EQ (inTable (mc, *e.leaderCombo), juce::Rectangle<int> (818, y, 200, 24));
        EXPECT_EQ (tag (*e.sampleRateCombo), i + 0x100);
        EXPECT_EQ (tag (*e.leaderCombo), i + 0x200);
        EXPECT_EQ (tag (*e.preferredLeaderToggle), i + 0x300);
        EXPECT_EQ (tag (*e.syncToExternalToggle), i + 0x400);
        EXPECT_EQ (e.nameLabel->getText(), juce::String (name (i)));
        EXPECT_TRUE (e.syncToExternalToggle->isVisible());
        EXPECT_TRUE (e.row->isVisible());
    }
    EXPECT_EQ (itemIds (*mc.devices[0].sampleRateCombo), (std::vector<int> { 44100, 48000, 88200, 96000, 176400, 192000 }));
    EXPECT_EQ (mc.devices[0].sampleRateCombo->getSelectedId(), 0);

    // The four initial requests of each device, in order.
    RequestQueue queue = mc.pendingRequests();
    EXPECT_EQ (queue.size(), 64);
    PendingRequest first {};
    ASSERT_TRUE (queue.take (first));
    EXPECT_EQ (first.deviceIndex, 0);
    EXPECT_EQ (first.requestCode, requestManfVersions);

    // A known device still is, whatever the letter case.
    EXPECT_EQ (mc.findOrAddDevice ("DEV-03"), &mc.devices[3]);
}

TEST (DeviceTable, FullTableScrollsAndRefusesTheNextDevice)
{
    MainComponent mc;
    std::vector<DeviceEntry*> added;
    for (int i = 0; i < maxDevices; ++i)
        added.push_back (mc.findOrAddDevice (("Dev-" + std::to_string (1000 + i)).c_str()));
    ASSERT_EQ (mc.deviceCount, maxDevices);
    mc.layoutRows();

    // Entries never move: every pointer handed out still names its device.
    for (int i = 0; i < maxDevices; ++i)
        ASSERT_EQ (added[(std::size_t) i], &mc.devices[i]);

    // Row 300 carries its index in the control tag beyond eight bits.
    const DeviceEntry& e = mc.devices[300];
    EXPECT_EQ (MainComponent::controlTagRow (tag (*e.leaderCombo)), 300);
    EXPECT_EQ (MainComponent::controlTagKind (tag (*e.leaderCombo)), MainComponent::kindLeader);
    EXPECT_EQ (MainComponent::controlTagRow (tag (*mc.devices[5].syncToExternalToggle)), 5);
    EXPECT_EQ (tag (*mc.devices[5].syncToExternalToggle), 5 + 0x400);

    // The component keeps its size; the rows scroll inside it.
    EXPECT_EQ (mc.getHeight(), 540);
    EXPECT_EQ (mc.rowsContent.getHeight(), 30 * (maxDevices - 1) + 24);
    mc.rowsViewport.setViewPosition (0, 30 * 300);
    EXPECT_EQ (inTable (mc, *e.nameLabel).getY(), 50);

    // The four initial requests of every device fit in the queue.
    EXPECT_EQ (mc.pendingRequests().size(), 4 * maxDevices);

    // One more device finds no room; the table stays as it is.
    EXPECT_EQ (mc.findOrAddDevice ("One-Too-Many"), nullptr);
    EXPECT_EQ (mc.deviceCount, maxDevices);
}

TEST (DeviceTable, RowsShowTheSortOrderWhateverTheOrderOfArrival)
{
    MainComponent mc;
    for (const char* n : { "Zulu", "Quen-B", "alpha", "Mike", "Quen-A" })
        mc.findOrAddDevice (n);
    EXPECT_EQ (shownOrder (mc), (std::vector<std::string> { "Mike", "Quen-A", "Quen-B", "Zulu", "alpha" }));

    // Browsing tells the maker's hosts: those rows move to the end, in name
    // order, and a device seen later takes its place among them.
    mc.deviceAdvertised ("Quen-B", "Quen-DNT-0b");
    mc.deviceAdvertised ("Quen-A", "Quen-DNT-0a");
    mc.deviceAdvertised ("Mike", "mike-host");
    EXPECT_EQ (shownOrder (mc), (std::vector<std::string> { "Mike", "Zulu", "alpha", "Quen-A", "Quen-B" }));
    EXPECT_EQ (mc.devices[1].nameLabel->getTooltip(), "Quen-DNT-0b");
    // Indexes do not change with the order.
    EXPECT_STREQ (mc.devices[0].name, "Zulu");
    EXPECT_STREQ (mc.devices[4].name, "Quen-A");

    // The leader combo, when opened, lists the other rows in the same order.
    mc.fillLeaderCombo (mc.devices[0]);
    EXPECT_EQ (itemTexts (*mc.devices[0].leaderCombo),
               (std::vector<std::string> { "Mike", "alpha", "Quen-A", "Quen-B", "None" }));
    EXPECT_EQ (itemIds (*mc.devices[0].leaderCombo), (std::vector<int> { 4, 3, 5, 2, 1000 }));
}

TEST (DeviceTable, WithdrawnAdvertGreysTheRowUntilTheDeviceIsSeenAgain)
{
    MainComponent mc;
    mc.findOrAddDevice ("Box");
    DeviceEntry& e = mc.devices[0];
    e.role = "Leader";
    e.multicastLabel->setText ("Leader", juce::dontSendNotification);
    const int queued = mc.pendingRequests().size();

    mc.deviceWithdrawn ("BOX");
    EXPECT_FALSE (e.online);
    EXPECT_EQ (e.multicastLabel->getText(), "Offline");
    EXPECT_LT (e.row->getAlpha(), 1.0f);
    for (juce::Component* c : { (juce::Component*) e.preferredLeaderToggle.get(), (juce::Component*) e.syncToExternalToggle.get(),
                                (juce::Component*) e.sampleRateCombo.get(), (juce::Component*) e.leaderCombo.get() })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_EQ (mc.deviceCount, 1);   // the row stays

    // Seen again: the row comes back with its role and is asked again.
    mc.deviceAdvertised ("Box", "box-host");
    EXPECT_TRUE (e.online);
    EXPECT_EQ (e.multicastLabel->getText(), "Leader");
    EXPECT_EQ (e.row->getAlpha(), 1.0f);
    EXPECT_TRUE (e.sampleRateCombo->isEnabled());
    EXPECT_EQ (mc.pendingRequests().size(), queued + 4);

    // Withdrawals of unknown devices change nothing.
    mc.deviceWithdrawn ("Nobody");
    EXPECT_EQ (mc.deviceCount, 1);
}

TEST (DeviceTable, LongNamesAreCut)
{
    MainComponent mc;
    const std::string longName (40, 'N');
    DeviceEntry* e = mc.findOrAddDevice (longName.c_str());
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (std::string (e->name), std::string (31, 'N'));
    EXPECT_EQ (mc.findOrAddDevice (longName.c_str()), e);   // the same device again
}

TEST (DeviceTable, LeaderCombosListTheOtherRowsAndNone)
{
    MainComponent mc;
    for (int i = 0; i < 3; ++i)
        mc.findOrAddDevice (name (i).c_str());
    // Until it is opened a combo holds "None" only.
    EXPECT_EQ (itemIds (*mc.devices[0].leaderCombo), (std::vector<int> { 1000 }));
    for (int i = 0; i < 3; ++i)
        mc.fillLeaderCombo (mc.devices[i]);
    EXPECT_EQ (itemIds (*mc.devices[0].leaderCombo), (std::vector<int> { 2, 3, 1000 }));
    EXPECT_EQ (itemIds (*mc.devices[1].leaderCombo), (std::vector<int> { 1, 3, 1000 }));
    EXPECT_EQ (itemIds (*mc.devices[2].leaderCombo), (std::vector<int> { 1, 2, 1000 }));
    EXPECT_EQ (mc.devices[2].leaderCombo->getItemText (0), "Dev-00");
    EXPECT_EQ (mc.devices[2].leaderCombo->getSelectedId(), 0);
    EXPECT_EQ (mc.devices[2].leaderCombo->getText(), "");   // shows the "None" placeholder

    // A stored leader is selected as soon as it is in the table (exact
    // name); a name that is not there leaves the combo as it is, and a
    // leader that arrives later is selected then.
    std::strcpy (mc.devices[2].leaderName, "Dev-00");
    std::strcpy (mc.devices[1].leaderName, "Dev-03");
    std::strcpy (mc.devices[0].leaderName, "DEV-02");
    mc.rebuildLeaderCombos();
    EXPECT_EQ (mc.devices[2].leaderCombo->getSelectedId(), 1);
    EXPECT_EQ (mc.devices[1].leaderCombo->getSelectedId(), 0);
    EXPECT_EQ (mc.devices[0].leaderCombo->getSelectedId(), 0);
    EXPECT_STREQ (mc.devices[1].leaderName, "Dev-03");
    mc.findOrAddDevice ("Dev-03");
    EXPECT_EQ (mc.devices[1].leaderCombo->getSelectedId(), 4);
    EXPECT_EQ (mc.devices[1].leaderCombo->getText(), "Dev-03");
    // Opening the combo keeps the choice.
    mc.fillLeaderCombo (mc.devices[1]);
    EXPECT_EQ (mc.devices[1].leaderCombo->getSelectedId(), 4);
}

TEST (DeviceTable, LeaderChoiceAndNone)
{
    MainComponent mc;
    for (int i = 0; i < 3; ++i)
        mc.findOrAddDevice (name (i).c_str());
    auto& combo = *mc.devices[2].leaderCombo;
    mc.fillLeaderCombo (mc.devices[2]);   // as opening it does

    // A leader whose rate is not known is stored, nothing is sent.
    combo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_STREQ (mc.devices[2].leaderName, "Dev-00");

    combo.setSelectedId (MainComponent::noLeaderItemId, juce::sendNotificationSync);
    EXPECT_STREQ (mc.devices[2].leaderName, "");
    EXPECT_EQ (combo.getSelectedId(), 0);

    // Without a ConMon client nothing can be sent, and the status area says so.
    EXPECT_FALSE (mc.SetSampleRate ("Dev-00", 48000));
    EXPECT_NE (mc.statusBoard().line (MainComponent::statusNowMs()).find ("rate for Dev-00 was not sent"),
               std::string::npos);
}

TEST (DeviceTable, TogglesPostClockingRequests)
{
    MainComponent mc;
    mc.findOrAddDevice ("Dev-00");
    RequestQueue before = mc.pendingRequests();
    const int queued = before.size();

    struct Case { juce::ToggleButton* toggle; bool on; uint32_t parameter; };
    DeviceEntry& e = mc.devices[0];
    const Case cases[] = {
        { e.preferredLeaderToggle.get(), true, 3 }, { e.preferredLeaderToggle.get(), false, 2 },
        { e.syncToExternalToggle.get(), true, 12 }, { e.syncToExternalToggle.get(), false, 8 },
    };
    for (const auto& c : cases)
    {
        c.toggle->setToggleState (c.on, juce::dontSendNotification);
        mc.buttonClicked (c.toggle);
    }
    RequestQueue q = mc.pendingRequests();
    ASSERT_EQ (q.size(), queued + 4);
    PendingRequest r {};
    for (int i = 0; i < queued; ++i)
        q.take (r);
    for (const auto& c : cases)
    {
        ASSERT_TRUE (q.take (r));
        EXPECT_EQ (r.deviceIndex, 0);
        EXPECT_EQ (r.requestCode, requestClocking);
        EXPECT_EQ (r.parameter, c.parameter);
    }
}

TEST (DeviceTable, ReportedRateOutsideTheChoicesShowsItsNumber)
{
    MainComponent mc;
    DeviceEntry& e = *mc.findOrAddDevice ("Box");
    struct Case { int rate; juce::String text; int selected; };
    const Case cases[] = { { 32000, "32000", 0 }, { 96000, "96000", 96000 }, { 0, "", 0 }, { 44100, "44100", 44100 } };
    for (const auto& c : cases)
    {
        mc.reportValue (e, MainComponent::Cell::rate, c.rate);
        EXPECT_EQ (e.sampleRateCombo->getText(), c.text) << c.rate;
        EXPECT_EQ (e.sampleRateCombo->getSelectedId(), c.selected) << c.rate;
    }
}

TEST (DeviceTable, ChangesShowAsPendingUntilTheDeviceConfirms)
{
    using Cell = MainComponent::Cell;
    MainComponent mc;
    DeviceEntry& e = *mc.findOrAddDevice ("Box");
    mc.reportValue (e, Cell::rate, 48000);
    mc.reportValue (e, Cell::preferredLeader, 0);

    // Asked: the control shows the change, dimmed, and says what it waits for.
    mc.expectChange (e, Cell::rate, 96000);
    EXPECT_EQ (e.sampleRateCombo->getSelectedId(), 96000);
    EXPECT_LT (e.sampleRateCombo->getAlpha(), 1.0f);
    EXPECT_TRUE (e.sampleRateCombo->getTooltip().contains ("96000"));
    // Another rate reported meanwhile does not end the wait; the asked one does.
    mc.reportValue (e, Cell::rate, 48000);
    EXPECT_EQ (e.sampleRateCombo->getSelectedId(), 96000);
    mc.reportValue (e, Cell::rate, 96000);
    EXPECT_FALSE (e.pendingRate.active);
    EXPECT_EQ (e.sampleRateCombo->getAlpha(), 1.0f);
    EXPECT_EQ (e.sampleRateCombo->getTooltip(), "");

    // Not confirmed in time: back, saying so. A follower's recorded rate goes
    // back with it, so that its leader's rate is asked for again later.
    e.sampleRate = 44100;   // recorded when the rate was asked of it
    mc.expectChange (e, Cell::rate, 44100);
    const double now = juce::Time::getMillisecondCounterHiRes();
    mc.expirePendingChanges (now + MainComponent::confirmWaitMs - 100);
    EXPECT_TRUE (e.pendingRate.active);
    mc.expirePendingChanges (now + MainComponent::confirmWaitMs + 100);
    EXPECT_FALSE (e.pendingRate.active);
    EXPECT_EQ (e.sampleRateCombo->getSelectedId(), 96000);
    EXPECT_EQ (e.sampleRate, 96000);
    EXPECT_EQ (e.sampleRateCombo->getTooltip(), "The device did not confirm sample rate 44100 within 2 seconds");

    // Asking for what is reported already waits for nothing.
    mc.expectChange (e, Cell::rate, 96000);
    EXPECT_FALSE (e.pendingRate.active);
    EXPECT_EQ (e.sampleRateCombo->getAlpha(), 1.0f);
}

TEST (DeviceTable, ARequestThatDoesNotGoThroughPutsItsChangeBackWithTheReason)
{
    using Cell = MainComponent::Cell;
    using S = RequestState;
    struct Case
    {
        int32_t code;
        uint32_t parameter;
        S state;
        aud_error result;
        Cell cell;
        int wanted;           // what the click asked for
        const char* tooltip;  // nullptr: the change still waits for the status
    };
    const Case cases[] = {
        { requestClocking, 3, S::answered, AUD_ERR_INVALIDDATA, Cell::preferredLeader, 1,
          "The device refused preferred leader on: invalid data" },
        { requestClocking, 8, S::failed, AUD_ERR_INVALIDSTATE, Cell::syncToExternal, 0,
          "Could not send sync to external off: invalid state" },
        { requestSampleRate, 96000, S::timedOut, AUD_SUCCESS, Cell::rate, 96000,
          "The device did not answer the request for sample rate 96000 within 1 second" },
        { requestSampleRate, 96000, S::refused, AUD_SUCCESS, Cell::rate, 96000,
          "Too many requests waiting: sample rate 96000 was not sent" },
        // Accepted, or on its way: the status still has to confirm it.
        { requestSampleRate, 96000, S::answered, AUD_SUCCESS, Cell::rate, 96000, nullptr },
        { requestClocking, 12, S::sent, AUD_SUCCESS, Cell::syncToExternal, 0, nullptr },
        // An earlier request's failure leaves a later click that asks for
        // something else pending.
        { requestSampleRate, 44100, S::answered, AUD_ERR_INVALIDDATA, Cell::rate, 96000, nullptr },
        { requestClocking, 2, S::failed, AUD_ERR_INVALIDSTATE, Cell::preferredLeader, 1, nullptr },
        // A query carries no change.
        { requestSampleRate, 0, S::answered, AUD_ERR_INVALIDDATA, Cell::rate, 96000, nullptr },
    };
    for (const auto& c : cases)
    {
        MainComponent mc;
        mc.findOrAddDevice ("Other");
        DeviceEntry& e = *mc.findOrAddDevice ("Box");
        mc.reportValue (e, Cell::rate, 48000);
        mc.reportValue (e, Cell::preferredLeader, 0);
        mc.reportValue (e, Cell::syncToExternal, 1);
        mc.expectChange (e, c.cell, c.wanted);

        ControlRequest r;
        r.id = 7;
        r.request = { e.index, c.code, c.parameter };
        r.state = c.state;
        r.result = c.result;
        mc.requestStateChanged (r);

        const auto* pending = c.cell == Cell::rate ? &e.pendingRate : c.cell == Cell::preferredLeader ? &e.pendingPreferred : &e.pendingSync;
        juce::Component* control = c.cell == Cell::rate ? static_cast<juce::Component*> (e.sampleRateCombo.get())
                            : c.cell == Cell::preferredLeader ? static_cast<juce::Component*> (e.preferredLeaderToggle.get())
                                                              : static_cast<juce::Component*> (e.syncToExternalToggle.get());
        const juce::String shown = c.cell == Cell::rate ? e.sampleRateCombo->getText()
                                 : juce::String (static_cast<const juce::Button*> (control)->getToggleState() ? 1 : 0);
        const juce::String tooltip = dynamic_cast<juce::SettableTooltipClient*> (control)->getTooltip();
        SCOPED_TRACE (std::to_string (c.parameter) + " state " + std::to_string (static_cast<int> (c.state)));
        if (c.tooltip == nullptr)
        {
            EXPECT_TRUE (pending->active);
            EXPECT_EQ (shown, juce::String (c.wanted));
            EXPECT_TRUE (tooltip.startsWith ("Waiting for the device")) << tooltip;
        }
        else
        {
            // Back to what the device reported, undimmed, with the reason.
            EXPECT_FALSE (pending->active);
            EXPECT_EQ (shown, c.cell == Cell::rate ? "48000" : c.cell == Cell::preferredLeader ? "0" : "1");
            EXPECT_EQ (control->getAlpha(), 1.0f);
            EXPECT_EQ (tooltip, c.tooltip);
        }
        // The other row is never touched.
        EXPECT_FALSE (mc.devices[0].pendingRate.active || mc.devices[0].pendingPreferred.active || mc.devices[0].pendingSync.active);
    }
}

TEST (DeviceTable, TheConfirmationClockStartsWhenTheRequestGoesOut)
{
    using Cell = MainComponent::Cell;
    MainComponent mc;
    // Requests of another device are ahead in the queue.
    mc.findOrAddDevice ("Slow");
    DeviceEntry& e = *mc.findOrAddDevice ("Box");
    mc.reportValue (e, Cell::preferredLeader, 0);
    e.preferredLeaderToggle->setToggleState (true, juce::dontSendNotification);
    mc.buttonClicked (e.preferredLeaderToggle.get());
    ASSERT_TRUE (e.pendingPreferred.active);

    // Waiting its turn, however long: still pending.
    const double clicked = juce::Time::getMillisecondCounterHiRes();
    mc.expirePendingChanges (clicked + 10 * MainComponent::confirmWaitMs);
    EXPECT_TRUE (e.pendingPreferred.active);

    // Out: the device has confirmWaitMs from now.
    ControlRequest r;
    r.id = 9;
    r.request = { e.index, requestClocking, 3 };
    r.state = RequestState::sent;
    mc.requestStateChanged (r);
    const double sent = juce::Time::getMillisecondCounterHiRes();
    mc.expirePendingChanges (sent + MainComponent::confirmWaitMs - 100);
    EXPECT_TRUE (e.pendingPreferred.active);
    mc.expirePendingChanges (sent + MainComponent::confirmWaitMs + 100);
    EXPECT_FALSE (e.pendingPreferred.active);
    EXPECT_FALSE (e.preferredLeaderToggle->getToggleState());
}

TEST (DeviceTable, RequestRefusedWhileAddingADeviceIsLoggedWithItsName)
{
    const juce::String log = logOf ([]
    {
        MainComponent mc;
        mc.findOrAddDevice ("First");
        // The user's clicks fill the queue to its last three slots.
        while (mc.pendingRequests().size() < RequestQueue::capacity - 3)
            mc.buttonClicked (mc.devices[0].preferredLeaderToggle.get());
        mc.findOrAddDevice ("Second");   // its fourth request finds no room
        EXPECT_EQ (mc.pendingRequests().size(), RequestQueue::capacity);

        // A click now finds no room: the switch goes back at once, saying why.
        DeviceEntry& e = mc.devices[1];
        e.syncToExternalToggle->setToggleState (true, juce::dontSendNotification);
        mc.buttonClicked (e.syncToExternalToggle.get());
        EXPECT_FALSE (e.syncToExternalToggle->getToggleState());
        EXPECT_FALSE (e.pendingSync.active);
        EXPECT_EQ (e.syncToExternalToggle->getTooltip(), "Too many requests waiting: sync to external on was not sent");
    });
    EXPECT_TRUE (log.contains (" Request queue full: request 129 for (Second) dropped")) << log;
    EXPECT_FALSE (log.contains ("(?)")) << log;
}

namespace
{
// Browse reports as the browse object makes them: a node tree whose events
// go to the table's handler.
struct Browsing
{
    explicit Browsing (MainComponent& c) : mc (c)
    {
        db_tree_new (&networks, [] (void* context, const db_browse_event* event, db_change change)
                     { static_cast<MainComponent*> (context)->handleDeviceFound (event, static_cast<int> (change)); },
                     &mc, &tree);
    }
    ~Browsing() { db_tree_delete (tree); }
    void add (const std::string& n) { db_tree_add_device (tree, DB_BROWSE_TYPE_CONMON_DEVICE, 0, n.c_str(), "host", nullptr); }
    void remove (const std::string& n) { db_tree_remove_device (tree, DB_BROWSE_TYPE_CONMON_DEVICE, 0, n.c_str()); }

    MainComponent& mc;
    uint32_t networks = 1;
    db_tree* tree = nullptr;
};
}

TEST (DeviceTable, FoundDeviceListCountsTheDevicesItHolds)
{
    const juce::String log = logOf ([]
    {
        MainComponent mc;   // its discovery window is open
        Browsing browsing (mc);
        // Devices that come and go never fill the list.
        for (int i = 0; i < FoundDeviceList::capacity + 10; ++i)
        {
            browsing.add ("Passing-" + std::to_string (i));
            browsing.remove ("Passing-" + std::to_string (i));
        }
        for (int i = 0; i < FoundDeviceList::capacity; ++i)
            browsing.add ("Staying-" + std::to_string (i));
        browsing.add ("Too-Many-1");   // logged
        browsing.add ("Too-Many-2");   // the same full list: not logged again
        browsing.remove ("Staying-0");
        browsing.add ("Fits-Again");
        browsing.add ("Too-Many-3");   // full again: logged again
    });
    const juce::String full = "Found-device list full (512 devices): (";
    EXPECT_TRUE (log.contains (full + "Too-Many-1) and later reports not recorded")) << log;
    EXPECT_TRUE (log.contains (full + "Too-Many-3) and later reports not recorded")) << log;
    EXPECT_EQ (log.indexOf ("Found-device list full"), log.indexOf (full + "Too-Many-1)")) << log;
    EXPECT_EQ (log.lastIndexOf ("Found-device list full"), log.indexOf (full + "Too-Many-3)")) << log;
    EXPECT_FALSE (log.contains (full + "Too-Many-2)")) << log;
}

//==============================================================================
namespace
{
void addInterface (MainComponent& mc, const char16_t* ifName, std::initializer_list<uint8_t> mac)
{
    InterfaceEntry& e = mc.interfaceList[mc.interfaceCount++];
    std::memset (&e, 0, sizeof (e));
    copyInterfaceText (e.name, interfaceTextUnits, ifName);
    std::copy (mac.begin(), mac.end(), e.macAddress);
}

struct DialogFixture : ::testing::Test
{
    MainComponent mc;
    void SetUp() override
    {
        addInterface (mc, u"Ethernet", { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff });
        addInterface (mc, u"Ethernet 2", { 2, 2, 2, 2, 2, 2 });
    }
};
}

TEST_F (DialogFixture, NothingConfigured)
{
    Interfaces dialog (mc, {});
    EXPECT_EQ (dialog.getWidth(), 457);
    EXPECT_EQ (dialog.getHeight(), 300);
    EXPECT_EQ (dialog.okButton.getBounds(), juce::Rectangle<int> (193, 266, 70, 24));
    EXPECT_EQ (itemIds (dialog.primaryCombo), (std::vector<int> { 1, 2, 1000 }));
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 0);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 0);
    EXPECT_FALSE (dialog.okButton.isEnabled());

    // "None" on one side does not enable OK; an interface does; the same
    // interface on both sides disables it again.
    dialog.secondaryCombo.setSelectedId (1000, juce::sendNotificationSync);
    EXPECT_FALSE (dialog.okButton.isEnabled());
    dialog.primaryCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (dialog.okButton.isEnabled());
    dialog.secondaryCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (dialog.okButton.isEnabled());
    dialog.secondaryCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (dialog.okButton.isEnabled());
}

TEST_F (DialogFixture, PrimaryConfiguredShowsItsDetails)
{
    mc.primaryInterfaceIndex = 0;
    NetworkAdapter adapter;
    adapter.description = u"eth0 (e1000e)";
    adapter.up = true;
    adapter.ipv4Addresses = { 0x0a0200c0u };   // 192.0.2.10 in network order
    const uint8_t mac[6] = { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff };
    std::memcpy (adapter.mac, mac, 6);

    Interfaces dialog (mc, { adapter });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 1);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 0);
    EXPECT_TRUE (dialog.okButton.isEnabled());
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "eth0 (e1000e)");
    EXPECT_EQ (dialog.primaryAddressLabel.getText(), "192.0.2.10");
    EXPECT_EQ (dialog.primaryMacLabel.getText(), "00-1d-c1-0a-0b-ff");

    // An interface without an adapter.
    dialog.secondaryCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog.secondaryDescriptionLabel.getText(), "");
    EXPECT_EQ (dialog.secondaryAddressLabel.getText(), "0.0.0.0 (Not connected)");
    EXPECT_EQ (dialog.secondaryMacLabel.getText(), "02-02-02-02-02-02");

    // The refreshed values stay in the controller's list.
    EXPECT_TRUE (mc.interfaceList[0].connected);
}

TEST_F (DialogFixture, OpenFlagIsClearedWithTheDialog)
{
    mc.interfacesDialogOpen = true;
    {
        Interfaces dialog (mc, {});
    }
    EXPECT_FALSE (mc.interfacesDialogOpen);
}

namespace
{
// The list as the controller rebuilds it from a new options list.
void replaceInterfaces (MainComponent& mc, std::initializer_list<std::pair<const char16_t*, uint8_t>> list)
{
    std::memset (mc.interfaceList, 0, sizeof (mc.interfaceList));
    mc.interfaceCount = 0;
    for (const auto& [ifName, last] : list)
        addInterface (mc, ifName, { 2, 0, 0, 0, 0, last });
    ASSERT_TRUE (mc.onInterfaceListChanged);
    mc.onInterfaceListChanged();
}

// What "OK" would hand to configureInterfaces is the entry the box shows.
void expectShownIsSent (const MainComponent& mc, const juce::ComboBox& box)
{
    const int id = box.getSelectedId();
    if (id > 0 && id < Interfaces::noneItemId)
    {
        ASSERT_LE (id, mc.interfaceCount);
        EXPECT_EQ (utf16Text (mc.interfaceList[id - 1].name, interfaceTextUnits), box.getText());
    }
    else
    {
        EXPECT_EQ (box.getText(), "");
    }
}
}

// The list changes while the dialog is open: both boxes are refilled, each
// choice kept by name under its new id, a choice whose interface left is
// cleared and named in its description label.
TEST_F (DialogFixture, FollowsTheInterfaceListWhileOpen)
{
    NetworkAdapter usb;
    usb.description = u"usb0 (cdc_ether)";
    usb.up = true;
    usb.ipv4Addresses = { 0x0b0200c0u };   // 192.0.2.11
    const uint8_t usbMac[6] = { 2, 0, 0, 0, 0, 9 };
    std::memcpy (usb.mac, usbMac, 6);

    Interfaces dialog (mc, { usb });
    dialog.primaryCombo.setSelectedId (2, juce::sendNotificationSync);     // "Ethernet 2"
    dialog.secondaryCombo.setSelectedId (1, juce::sendNotificationSync);   // "Ethernet"
    ASSERT_TRUE (dialog.okButton.isEnabled());

    // An adapter plugged in: it comes first, the others move down.
    replaceInterfaces (mc, { { u"USB", 9 }, { u"Ethernet", 1 }, { u"Ethernet 2", 2 } });
    EXPECT_EQ (itemIds (dialog.primaryCombo), (std::vector<int> { 1, 2, 3, 1000 }));
    EXPECT_EQ (itemIds (dialog.secondaryCombo), (std::vector<int> { 1, 2, 3, 1000 }));
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 3);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 2);
    expectShownIsSent (mc, dialog.primaryCombo);
    expectShownIsSent (mc, dialog.secondaryCombo);
    EXPECT_EQ (dialog.primaryMacLabel.getText(), "02-00-00-00-00-02");
    EXPECT_TRUE (dialog.okButton.isEnabled());

    // The new interface's details come from the adapter list.
    dialog.primaryCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "usb0 (cdc_ether)");
    EXPECT_EQ (dialog.primaryAddressLabel.getText(), "192.0.2.11");

    // "Ethernet" leaves: the secondary choice is gone and says so.
    replaceInterfaces (mc, { { u"USB", 9 }, { u"Ethernet 2", 2 } });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 1);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), 0);
    expectShownIsSent (mc, dialog.primaryCombo);
    expectShownIsSent (mc, dialog.secondaryCombo);
    EXPECT_EQ (dialog.secondaryDescriptionLabel.getText(), "\"Ethernet\" is no longer available");
    EXPECT_EQ (dialog.secondaryAddressLabel.getText(), "");
    EXPECT_EQ (dialog.secondaryMacLabel.getText(), "");
    EXPECT_TRUE (dialog.okButton.isEnabled());

    // The same list again changes nothing, the message stays.
    replaceInterfaces (mc, { { u"USB", 9 }, { u"Ethernet 2", 2 } });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 1);
    EXPECT_EQ (dialog.secondaryDescriptionLabel.getText(), "\"Ethernet\" is no longer available");
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "usb0 (cdc_ether)");

    // "None" stays "None".
    dialog.secondaryCombo.setSelectedId (Interfaces::noneItemId, juce::sendNotificationSync);
    replaceInterfaces (mc, { { u"Ethernet 2", 2 }, { u"USB", 9 } });
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 2);
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), Interfaces::noneItemId);
    EXPECT_TRUE (dialog.okButton.isEnabled());

    // The last chosen interface leaves: nothing listed is chosen, OK is off.
    replaceInterfaces (mc, { { u"Ethernet 2", 2 } });
    expectShownIsSent (mc, dialog.primaryCombo);
    EXPECT_EQ (dialog.primaryCombo.getSelectedId(), 0);
    EXPECT_EQ (dialog.primaryDescriptionLabel.getText(), "\"USB\" is no longer available");
    EXPECT_EQ (dialog.secondaryCombo.getSelectedId(), Interfaces::noneItemId);
    EXPECT_FALSE (dialog.okButton.isEnabled());
}

TEST_F (DialogFixture, ListFollowingEndsWithTheDialog)
{
    {
        Interfaces dialog (mc, {});
        EXPECT_TRUE (mc.onInterfaceListChanged);
    }
    EXPECT_FALSE (mc.onInterfaceListChanged);
}

TEST_F (DialogFixture, ConfigureWithoutChoiceOrManagerIsLoggedAndSendsNothing)
{
    const juce::String log = logOf ([this]
    {
        mc.configureInterfaces (0, 0);   // both left empty
        mc.configureInterfaces (1, 0);   // a choice, but no manager client
    });
    EXPECT_TRUE (log.contains (" No interface selected!")) << log;
    EXPECT_TRUE (log.contains (" Error sending config: ")) << log;
    EXPECT_EQ (log.indexOf ("No interface selected!"), log.lastIndexOf ("No interface selected!")) << log;
}

TEST (ApplicationData, FolderFollowsAnAbsoluteXdgConfigHome)
{
    const juce::String home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const struct { const char* value; juce::String folder; } cases[] = {
        { "/var/tmp/quen-xdg", "/var/tmp/quen-xdg" },
        { "relative/dir", home + "/.config" },   // not valid there: ignored
        { "", home + "/.config" },
        { nullptr, home + "/.config" },
    };
    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            setenv ("XDG_CONFIG_HOME", c.value, 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (getApplicationDataFolder().getFullPathName(), c.folder) << (c.value ? c.value : "(unset)");
        EXPECT_EQ (getQuenDataFolder(), getApplicationDataFolder().getChildFile ("Quen"));
    }
    unsetenv ("XDG_CONFIG_HOME");
}

TEST (ApplicationData, DefaultWindowPosition)
{
    const juce::Rectangle<int> fullHd (0, 0, 1920, 1080);
    EXPECT_EQ (SettingsStore::defaultWindowPositionFor (&fullHd), juce::Point<int> (446, 28));
    EXPECT_EQ (SettingsStore::defaultWindowPositionFor (nullptr), juce::Point<int> (10, 10));   // no main display
}

// The whole title bar (1028 x 27: border and bar) stays in the displays'
// user areas: the centred default on a display lower than the window, and a
// position saved with other monitors.
TEST (ApplicationData, TitleBarStaysOnTheDisplays)
{
    using R = juce::Rectangle<int>;
    using P = juce::Point<int>;
    const R laptop (0, 0, 1366, 768);
    const R withPanel (0, 32, 1280, 768);        // a panel above the user area
    const R small (0, 0, 800, 600);               // narrower than the window
    const R right (1920, 0, 1280, 1024);          // a second monitor on the right
    const R mainHd (0, 0, 1920, 1080);
    auto bar = [] (P at) { return R (at.x, at.y, 1028, 27); };
    auto centred = [] (const R& area) { return SettingsStore::defaultWindowPositionFor (&area); };

    const struct
    {
        const char* what;
        P position;
        juce::Array<R> areas;
        P want;
    } cases[] = {
        { "default, large display", centred (mainHd), { mainHd }, centred (mainHd) },
        { "default, display lower than 1024", centred (laptop), { laptop }, { 169, 0 } },
        { "default, user area below a panel", centred (withPanel), { withPanel }, { 126, 32 } },
        { "default, display narrower than the window", centred (small), { small }, { 0, 0 } },
        { "saved on the right monitor, now gone", { 2100, 300 }, { mainHd }, { 892, 300 } },
        { "saved below the display", { 100, 900 }, { laptop }, { 100, 741 } },
        { "saved above the display", { -50, -400 }, { laptop }, { 0, 0 } },
        { "saved on the right monitor, still there", { 2100, 300 }, { mainHd, right }, { 2100, 300 } },
        { "across both monitors", { 1500, 10 }, { mainHd, right }, { 1500, 10 } },
        { "half off the right monitor", { 2500, 10 }, { mainHd, right }, { 2172, 10 } },
        { "no display", { -3000, -3000 }, {}, { -3000, -3000 } },
    };
    for (const auto& c : cases)
    {
        const P got = SettingsStore::titleBarPositionWithin (bar (c.position), c.areas);
        EXPECT_EQ (got, c.want) << c.what;
        juce::RectangleList<int> covered;
        for (const auto& area : c.areas)
            covered.add (area);
        if (! c.areas.isEmpty() && bar (got).getWidth() <= c.areas.getFirst().getWidth())
        {
            EXPECT_TRUE (covered.containsRectangle (bar (got))) << c.what;
        }
    }
}

TEST (DisplayTexts, NetworkTextsNeverBreakTheDisplay)
{
    EXPECT_EQ (displayText ("Studio-1"), "Studio-1");
    EXPECT_EQ (displayText ("\xC3\xA9t\xC3\xA9"), juce::String (juce::CharPointer_UTF8 ("\xC3\xA9t\xC3\xA9")));
    EXPECT_EQ (displayText ("bad\xFF" "byte"), "bad?byte");   // not UTF-8: byte by byte
    EXPECT_EQ (displayText (nullptr), "");

    const char16_t pair[] = { u'A', 0xD83D, 0xDE00, u'B', 0 };          // U+1F600 as a surrogate pair
    EXPECT_EQ (utf16Text (pair, 64), juce::String ("A") + juce::String::charToString (0x1F600) + "B");
    const char16_t lone[] = { 0xDC00, u'x', 0xD800, 0 };                 // unpaired surrogates
    EXPECT_EQ (utf16Text (lone, 64), juce::String::charToString (0xFFFD) + "x" + juce::String::charToString (0xFFFD));
    const uint16_t unterminated[] = { 'a', 'b', 'c', 'd' };
    EXPECT_EQ (utf16Text (unterminated, 3), "abc");                    // stops at the field's end
}

// The event loop watches exactly the sockets of the stack's set, each once
// with the kinds it is in, and calls back when one is ready; a socket that
// leaves the set, or a watch that is cleared, no longer calls back.
TEST (SocketWatch, FollowsTheSetAndCallsBackWhenReady)
{
    int pair[2];
    ASSERT_EQ (0, socketpair (AF_UNIX, SOCK_DGRAM, 0, pair));
    const int a = pair[0], b = pair[1];

    int calls = 0;
    SocketWatch watch ([&calls] { ++calls; });
    auto runLoop = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    aud_socket_set set {};
    aud_socket_set_clear (&set);
    aud_fd_set_add (&set.read, a);
    aud_fd_set_add (&set.write, b);
    aud_fd_set_add (&set.except, a);
    watch.update (set);
    EXPECT_EQ ((std::map<int, short> { { a, POLLIN | POLLPRI }, { b, POLLOUT } }), watch.watched());

    // b leaves, a changes kinds: only a, for reading.
    aud_socket_set_clear (&set);
    aud_fd_set_add (&set.read, a);
    watch.update (set);
    EXPECT_EQ ((std::map<int, short> { { a, POLLIN } }), watch.watched());
    runLoop (50);
    EXPECT_EQ (0, calls);

    ASSERT_EQ (1, send (b, "x", 1, 0));
    for (int i = 0; i < 100 && calls == 0; ++i)
        runLoop (10);
    EXPECT_GT (calls, 0);

    // Cleared: the datagram still waiting calls nobody.
    watch.clear();
    EXPECT_TRUE (watch.watched().empty());
    calls = 0;
    runLoop (50);
    EXPECT_EQ (0, calls);

    close (a);
    close (b);
}
