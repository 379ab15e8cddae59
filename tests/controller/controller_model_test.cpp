// The controller's model and operations without the stack running: how
// devices enter the table and leave it, the order of the rows, the leaders,
// what the user's operations queue, and how a change stays pending until
// the device confirms it or its request fails.

#include "controller/Controller.h"
#include "controller/PendingChanges.h"
#include "browsing_fake.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
std::string name (int i)
{
    char text[16];
    std::snprintf (text, sizeof (text), "Dev-%02d", i);
    return text;
}

Controller::Options noBrowsing()
{
    Controller::Options o;
    o.browse = false;
    return o;
}

std::vector<PendingRequest> queued (const Controller& c)
{
    std::vector<PendingRequest> out;
    for (const auto& r : c.pendingRequests().snapshot())
        out.push_back (r.request);
    return out;
}

std::vector<std::string> shownOrder (const DeviceTable& t)
{
    std::vector<std::string> names;
    for (int i : t.displayOrder())
        names.push_back (t[i].name);
    return names;
}

struct ControllerFixture : ::testing::Test
{
    TestHost host;
    Controller controller { host, noBrowsing() };
    DeviceTable& table = controller.devices();
    DeviceRegistry& registry = controller.registry();
};
}

TEST_F (ControllerFixture, DevicesEnterWithTheirFourQueries)
{
    for (int i = 0; i < 16; ++i)
        ASSERT_NE (registry.findOrAddDevice (name (i).c_str()), nullptr);
    EXPECT_EQ (table.size(), 16);
    EXPECT_TRUE (host.logged ("Adding new device (Dev-15)"));

    const auto q = queued (controller);
    ASSERT_EQ (q.size(), 64u);
    const int32_t order[] = { requestManfVersions, requestInterface, requestClocking, requestSampleRate };
    for (std::size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (q[k].deviceIndex, static_cast<int> (k / 4));
        EXPECT_EQ (q[k].requestCode, order[k % 4]);
        EXPECT_EQ (q[k].parameter, 0u);
    }

    // A known device still is, whatever the letter case; a long name is cut
    // to the field and stays the same device.
    EXPECT_EQ (registry.findOrAddDevice ("DEV-03"), &table[3]);
    const std::string longName (40, 'N');
    DeviceEntry* e = registry.findOrAddDevice (longName.c_str());
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (std::string (e->name), std::string (31, 'N'));
    EXPECT_EQ (registry.findOrAddDevice (longName.c_str()), e);
}

TEST_F (ControllerFixture, AFullTableRefusesTheNextDeviceOnce)
{
    std::vector<DeviceEntry*> added;
    for (int i = 0; i < maxDevices; ++i)
        added.push_back (registry.findOrAddDevice (("Dev-" + std::to_string (1000 + i)).c_str()));
    ASSERT_EQ (table.size(), maxDevices);
    // Entries never move: every pointer handed out still names its device.
    for (int i = 0; i < maxDevices; ++i)
        ASSERT_EQ (added[static_cast<std::size_t> (i)], &table[i]);
    // The four initial requests of every device fit in the queue.
    EXPECT_EQ (controller.pendingRequests().size(), 4 * maxDevices);

    EXPECT_EQ (registry.findOrAddDevice ("One-Too-Many"), nullptr);
    EXPECT_EQ (registry.findOrAddDevice ("ONE-TOO-MANY"), nullptr);
    EXPECT_EQ (table.size(), maxDevices);
    EXPECT_EQ (host.count ("Device table full (512 devices): (One-Too-Many) ignored"), 1);
}

TEST_F (ControllerFixture, DisplayOrderFollowsTheHostsWhateverTheOrderOfArrival)
{
    for (const char* n : { "Zulu", "Quen-B", "alpha", "Mike", "Quen-A" })
        registry.findOrAddDevice (n);
    registry.closeDiscoveryWindow();
    EXPECT_EQ (shownOrder (table), (std::vector<std::string> { "Mike", "Quen-A", "Quen-B", "Zulu", "alpha" }));

    // Browsing tells the maker's hosts: those rows move to the end, in name
    // order. Indexes do not change with the order.
    registry.deviceAdvertised ("Quen-B", "Quen-DNT-0b");
    registry.deviceAdvertised ("Quen-A", "Quen-DNT-0a");
    registry.deviceAdvertised ("Mike", "mike-host");
    EXPECT_EQ (shownOrder (table), (std::vector<std::string> { "Mike", "Zulu", "alpha", "Quen-A", "Quen-B" }));
    EXPECT_STREQ (table[1].targetName, "Quen-DNT-0b");
    EXPECT_STREQ (table[0].name, "Zulu");
}

TEST_F (ControllerFixture, AWithdrawnAdvertTakesTheDeviceOfflineUntilItIsSeenAgain)
{
    registry.findOrAddDevice ("Box");
    registry.closeDiscoveryWindow();
    const int before = controller.pendingRequests().size();

    registry.deviceWithdrawn ("BOX");
    EXPECT_FALSE (table[0].online);
    EXPECT_TRUE (host.logged ("Device offline (Box)"));
    EXPECT_EQ (table.size(), 1);   // the row stays

    // Seen again: back online and asked again.
    registry.deviceAdvertised ("Box", "box-host");
    EXPECT_TRUE (table[0].online);
    EXPECT_TRUE (host.logged ("Device back online (Box)"));
    EXPECT_EQ (controller.pendingRequests().size(), before + 4);

    // Withdrawals of unknown devices change nothing.
    registry.deviceWithdrawn ("Nobody");
    EXPECT_EQ (table.size(), 1);
}

TEST_F (ControllerFixture, StoredLeadersAreShownOnceTheLeaderIsInTheTable)
{
    for (int i = 0; i < 3; ++i)
        registry.findOrAddDevice (name (i).c_str());

    // Exact names: "DEV-02" names no device for the leader selector.
    std::strcpy (table[2].leaderName, "Dev-00");
    std::strcpy (table[1].leaderName, "Dev-03");
    std::strcpy (table[0].leaderName, "DEV-02");
    registry.rebuildLeaderCombos();
    EXPECT_EQ (table[2].shownLeader, 0);
    EXPECT_EQ (table[1].shownLeader, -1);
    EXPECT_EQ (table[0].shownLeader, -1);

    registry.findOrAddDevice ("Dev-03");
    EXPECT_EQ (table[1].shownLeader, 3);

    // Choosing "None" forgets the leader.
    controller.chooseLeader (1, -1);
    EXPECT_STREQ (table[1].leaderName, "");
    EXPECT_EQ (table[1].shownLeader, -1);
}

TEST_F (ControllerFixture, ALeaderWithAKnownRateIsAskedOfTheFollower)
{
    for (int i = 0; i < 3; ++i)
        registry.findOrAddDevice (name (i).c_str());

    // Its rate not known: the leader is stored, nothing is sent.
    controller.chooseLeader (2, 0);
    EXPECT_STREQ (table[2].leaderName, "Dev-00");
    EXPECT_FALSE (host.logged ("SetSampleRate"));

    // Known: asked at once. Without a ConMon client it cannot go out; the
    // change is put back and the status line says so.
    table[0].sampleRate = 96000;
    controller.chooseLeader (1, 0);
    EXPECT_TRUE (host.logged ("SetSampleRate: Sending SRATE_CONTROL 96000 to (Dev-01)"));
    EXPECT_FALSE (table[1].isPending (Cell::rate));
    EXPECT_EQ (table[1].noteOf (Cell::rate), "Not connected to the control server: sample rate 96000 was not sent");
    EXPECT_NE (controller.statusBoard().line (host.nowMs()).find ("rate for Dev-01 was not sent"), std::string::npos);
}

TEST_F (ControllerFixture, TheSwitchesQueueClockingRequests)
{
    registry.findOrAddDevice ("Dev-00");
    const std::size_t initial = queued (controller).size();

    controller.setPreferredLeader (0, true);
    controller.setPreferredLeader (0, false);
    controller.setSyncToExternal (0, true);
    controller.setSyncToExternal (0, false);
    const auto q = queued (controller);
    ASSERT_EQ (q.size(), initial + 4);
    const uint32_t parameters[] = { 3, 2, 12, 8 };
    for (std::size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (q[initial + k].deviceIndex, 0);
        EXPECT_EQ (q[initial + k].requestCode, requestClocking);
        EXPECT_EQ (q[initial + k].parameter, parameters[k]);
    }
}

TEST_F (ControllerFixture, ARequestRefusedWhileAddingADeviceIsLoggedWithItsName)
{
    registry.findOrAddDevice ("First");
    // The user's clicks fill the queue to its last three slots.
    while (controller.pendingRequests().size() < RequestQueue::capacity - 3)
        controller.setPreferredLeader (0, true);
    registry.findOrAddDevice ("Second");   // its fourth request finds no room
    EXPECT_EQ (controller.pendingRequests().size(), RequestQueue::capacity);
    EXPECT_TRUE (host.logged ("Request queue full: request 129 for (Second) dropped"));

    // A click now finds no room: the change goes back at once, saying why.
    controller.setSyncToExternal (1, true);
    EXPECT_FALSE (table[1].isPending (Cell::syncToExternal));
    EXPECT_EQ (table[1].shown (Cell::syncToExternal), 0);
    EXPECT_EQ (table[1].noteOf (Cell::syncToExternal), "Too many requests waiting: sync to external on was not sent");
    EXPECT_FALSE (host.logged ("(?)"));
}

TEST_F (ControllerFixture, TheFoundDeviceListCountsTheDevicesItHolds)
{
    Browsing browsing (controller);   // the discovery window is open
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
    const std::string full = "Found-device list full (512 devices): (";
    EXPECT_EQ (host.count ("Found-device list full"), 2);
    EXPECT_TRUE (host.logged (full + "Too-Many-1) and later reports not recorded"));
    EXPECT_TRUE (host.logged (full + "Too-Many-3) and later reports not recorded"));
    EXPECT_EQ (table.size(), 0);   // rows come when the window closes
}

// One device advertised under two spellings of its name (adverts of an old
// and a new name that differ only in case overlap for a while): one row,
// online while either spelling is advertised, whatever the order.
TEST (ControllerNames, ANameThatChangesOnlyInCaseKeepsOneOnlineRow)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* withdrawn;
        bool discoveryOver;   // the adverts come after the start-up's discovery second
    };
    const Case cases[] = {
        { "Studio-1", "studio-1", "studio-1", true },  { "studio-1", "Studio-1", "studio-1", true },
        { "Studio-1", "studio-1", "Studio-1", true },  { "Studio-1", "studio-1", "studio-1", false },
        { "studio-1", "Studio-1", "studio-1", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.first) + " then " + c.second + ", " + c.withdrawn + " withdrawn"
                      + (c.discoveryOver ? "" : " during discovery"));
        TestHost host;
        Controller caseController { host, noBrowsing() };
        DeviceTable& t = caseController.devices();
        Browsing browsing (caseController);
        if (c.discoveryOver)
            caseController.registry().closeDiscoveryWindow();

        browsing.add (c.first);
        browsing.add (c.second);
        browsing.remove (c.withdrawn);
        if (! c.discoveryOver)
            closeWholeDiscoveryWindow (caseController.registry());
        ASSERT_EQ (t.size(), 1);
        EXPECT_TRUE (t[0].online);
        EXPECT_FALSE (host.logged ("Device offline"));

        // Both withdrawn: offline; either spelling brings it back, still one row.
        browsing.remove (std::string (c.withdrawn) == c.first ? c.second : c.first);
        EXPECT_FALSE (t[0].online);
        browsing.add (c.second);
        EXPECT_TRUE (t[0].online);
        EXPECT_EQ (t.size(), 1);
    }
}

//==============================================================================
// The close of the discovery window, a slice of rows at a time.

// Each slice adds rows until its time on the host's clock is spent (here a
// row takes the time of its one line), always at least one; the rows come in
// their sorted order, whatever order browsing found them in.
TEST (DiscoveryClose, TheFoundDevicesBecomeRowsASliceAtATime)
{
    constexpr int found = 60;
    constexpr int64_t slice = DeviceRegistry::rowSliceUs;
    struct Case
    {
        int64_t usPerRow;
        int rowsPerSlice;
    };
    const Case cases[] = {
        { 0, found },           // no time passes: all in one
        { slice / 8, 8 },       // the eighth row spends the slice
        { slice * 3 / 5, 2 },   // the second row overruns it and ends it
        { slice * 2, 1 },       // a row longer than a slice: still one a slice
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.usPerRow);
        TestHost host;
        Controller controller { host, noBrowsing() };
        DeviceRegistry& registry = controller.registry();
        const DeviceTable& table = controller.devices();
        {
            Browsing browsing (controller);
            for (int i = found - 1; i >= 0; --i)
                browsing.add (name (i));
        }
        registry.closeDiscoveryWindow();
        EXPECT_TRUE (registry.discoveryWindowIsClosed());
        EXPECT_TRUE (registry.addingDiscoveredRows());
        EXPECT_EQ (table.size(), 0);

        host.usPerLogLine = c.usPerRow;   // "Adding new device (…)"
        int slices = 0;
        while (registry.addingDiscoveredRows() && slices <= found)
        {
            const int before = table.size();
            const bool more = registry.addDiscoveredRows();
            ++slices;
            EXPECT_EQ (table.size() - before, std::min (c.rowsPerSlice, found - before));
            EXPECT_EQ (more, table.size() < found);
        }
        EXPECT_EQ (slices, (found + c.rowsPerSlice - 1) / c.rowsPerSlice);
        ASSERT_EQ (table.size(), found);
        for (int i = 0; i < found; ++i)
            EXPECT_EQ (table[i].name, name (i));
        EXPECT_FALSE (registry.addDiscoveredRows());
    }
}

namespace
{
// The log lines by the device they name ("… (Name)" or "Found (Name/host)"),
// in lower case; in each device's order.
std::map<std::string, std::vector<std::string>> linesByDevice (const TestHost& host)
{
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& line : host.lines)
    {
        const auto open = line.find ('(');
        const auto end = line.find_first_of ("/)", open);
        std::string key = open != std::string::npos && end != std::string::npos ? line.substr (open + 1, end - open - 1)
                                                                                : std::string();
        for (char& k : key)
            k = static_cast<char> (std::tolower (static_cast<unsigned char> (k)));
        out[key].push_back (line);
    }
    return out;
}

// Each row as the table ends: name, host name, online, in display order.
std::vector<std::string> tableState (const DeviceTable& table)
{
    std::vector<std::string> rows;
    for (int i : table.displayOrder())
        rows.push_back (std::string (table[i].name) + "/" + table[i].targetName + (table[i].online ? "" : " offline"));
    return rows;
}
}

// What browsing reports while the close still adds rows ends as it would
// had every row been added at once: the same lines for each device, in the
// same order, and the same table. A device new to browsing gets its row at
// once; a found device's new host name waits for its turn.
TEST (DiscoveryClose, BrowseReportsDuringTheCloseEndAsWithEveryRowInAtOnce)
{
    auto run = [] (bool sliced)
    {
        TestHost host;
        Controller controller { host, noBrowsing() };
        DeviceRegistry& registry = controller.registry();
        const DeviceTable& table = controller.devices();
        Browsing browsing (controller);
        for (const char* n : { "Foxtrot", "Echo", "Delta", "Charlie", "Bravo", "Alpha" })
            browsing.add (n);
        registry.closeDiscoveryWindow();
        if (sliced)
        {
            host.usPerLogLine = DeviceRegistry::rowSliceUs;   // a row a slice
            registry.addDiscoveredRows();
            EXPECT_EQ (table.size(), 1);
        }
        else
        {
            while (registry.addDiscoveredRows())
            {
            }
        }

        browsing.add ("Late");
        EXPECT_NE (table.find ("Late"), nullptr);
        browsing.add ("Echo", "Quen-DNT-0e");   // its new host name
        browsing.remove ("Charlie");            // gone: the row first, then offline
        browsing.remove ("Delta");              // gone and back
        browsing.add ("Delta");
        browsing.add ("bravo");   // another spelling of a device without its row
        if (sliced)
        {
            EXPECT_EQ (table.find ("Echo"), nullptr);
            EXPECT_EQ (table.find ("Foxtrot"), nullptr);
            EXPECT_TRUE (registry.addingDiscoveredRows());
        }
        while (registry.addDiscoveredRows())
        {
        }
        EXPECT_EQ (table.size(), 7);
        return std::make_pair (linesByDevice (host), tableState (table));
    };
    const auto atOnce = run (false);
    const auto sliced = run (true);
    EXPECT_EQ (sliced.first, atOnce.first);
    EXPECT_EQ (sliced.second, atOnce.second);
    EXPECT_EQ (sliced.second.back(), "Echo/Quen-DNT-0e");
    EXPECT_EQ (sliced.first.at ("charlie").back(), "Device offline (Charlie)");
}

TEST_F (ControllerFixture, AnInterfaceChoiceWithoutChoiceOrManagerIsLoggedAndSendsNothing)
{
    controller.configureInterfaces (0, 0);   // both left empty
    controller.configureInterfaces (1, 0);   // a choice, but no manager client
    EXPECT_EQ (host.count ("No interface selected!"), 1);
    EXPECT_TRUE (host.logged ("Error sending config: "));
    EXPECT_FALSE (controller.interfaces().changePending());
}

//==============================================================================
// Pending changes against a request queue of their own.
namespace
{
struct ChangesFixture : ::testing::Test
{
    TestHost host;
    DeviceTable table;
    PendingChanges changes { table, host };
    RequestQueue queue;
    DeviceEntry* box = nullptr;

    void SetUp() override
    {
        queue.observer = [this] (const ControlRequest& r) { changes.requestStateChanged (r); };
        table.add ("Other");
        box = table.add ("Box");
        changes.report (*box, Cell::rate, 48000);
        changes.report (*box, Cell::preferredLeader, 0);
        changes.report (*box, Cell::syncToExternal, 1);
    }

    // A click: the change is expected and its request queued.
    uint32_t ask (Cell cell, int wanted, uint32_t parameter)
    {
        changes.expect (*box, cell, wanted);
        return queue.post (box->index, cell == Cell::rate ? requestSampleRate : requestClocking, parameter);
    }
    // The oldest request goes out.
    const void* send()
    {
        static int handles[64];
        static int next = 0;
        const void* handle = &handles[next++ % 64];
        EXPECT_NE (queue.beginNext (true), nullptr);
        queue.sent (handle, host.nowUs());
        return handle;
    }
};
}

TEST_F (ChangesFixture, AChangeShowsUntilTheDeviceConfirmsIt)
{
    ask (Cell::rate, 96000, 96000);
    EXPECT_TRUE (box->isPending (Cell::rate));
    EXPECT_EQ (box->shown (Cell::rate), 96000);
    EXPECT_EQ (box->noteOf (Cell::rate), "Waiting for the device to confirm sample rate 96000");
    send();

    // Another rate reported meanwhile does not end the wait; the asked one does.
    changes.report (*box, Cell::rate, 48000);
    EXPECT_EQ (box->shown (Cell::rate), 96000);
    changes.report (*box, Cell::rate, 96000);
    EXPECT_FALSE (box->isPending (Cell::rate));
    EXPECT_EQ (box->noteOf (Cell::rate), "");

    // Asking for what is reported already waits for nothing.
    changes.expect (*box, Cell::rate, 96000);
    EXPECT_FALSE (box->isPending (Cell::rate));
}

TEST_F (ChangesFixture, TheConfirmationClockStartsWhenTheRequestGoesOut)
{
    table[0].sampleRate = 0;
    queue.post (0, requestInterface, 0);   // another device's request is ahead
    ask (Cell::rate, 44100, 44100);

    // Waiting its turn, however long: still pending.
    host.advanceMs (10 * PendingChanges::confirmWaitUs / 1000);
    changes.expire (host.nowUs());
    EXPECT_TRUE (box->isPending (Cell::rate));
    EXPECT_EQ (changes.nextDeadlineUs(), std::numeric_limits<int64_t>::max());

    queue.answered (send(), ControllerError (AUD_SUCCESS));   // the request ahead is answered
    send();                                 // ours goes out: two seconds from now
    host.advanceMs (PendingChanges::confirmWaitUs / 1000 - 100);
    changes.expire (host.nowUs());
    EXPECT_TRUE (box->isPending (Cell::rate));
    host.advanceMs (200);
    changes.expire (host.nowUs());
    EXPECT_FALSE (box->isPending (Cell::rate));
    EXPECT_EQ (box->shown (Cell::rate), 48000);
    EXPECT_EQ (box->sampleRate, 48000);   // what it reported all along
    EXPECT_EQ (box->noteOf (Cell::rate), "The device did not confirm sample rate 44100 within 2 seconds");
    EXPECT_TRUE (host.logged ("No confirmation of sample rate 44100 from (Box) within 2 seconds"));
}

TEST_F (ChangesFixture, ARequestThatDoesNotGoThroughPutsItsChangeBackWithTheReason)
{
    enum class Outcome
    {
        errorAnswer,
        sendFailed,
        noAnswer,
        accepted,
        stillWaiting
    };
    struct Case
    {
        Cell cell;
        int wanted;
        uint32_t parameter;
        Outcome outcome;
        const char* note;   // nullptr: the change still waits for the status
    };
    const Case cases[] = {
        { Cell::preferredLeader, 1, 3, Outcome::errorAnswer, "The device refused preferred leader on: invalid data" },
        { Cell::syncToExternal, 0, 8, Outcome::sendFailed, "Could not send sync to external off: invalid state" },
        { Cell::rate, 96000, 96000, Outcome::noAnswer,
          "The device did not answer the request for sample rate 96000 within 1 second" },
        // Accepted, or on its way: the status still has to confirm it.
        { Cell::rate, 96000, 96000, Outcome::accepted, nullptr },
        { Cell::syncToExternal, 0, 8, Outcome::stillWaiting, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        SetUp();
        box = &table[table.size() - 1];
        ask (c.cell, c.wanted, c.parameter);
        switch (c.outcome)
        {
            case Outcome::errorAnswer: queue.answered (send(), ControllerError (AUD_ERR_INVALIDDATA)); break;
            case Outcome::sendFailed:
                queue.beginNext (true);
                queue.sendFailed (ControllerError (AUD_ERR_INVALIDSTATE));
                break;
            case Outcome::noAnswer:
                send();
                host.advanceMs (1001);
                queue.expire (host.nowUs());
                break;
            case Outcome::accepted: queue.answered (send(), ControllerError (AUD_SUCCESS)); break;
            case Outcome::stillWaiting: send(); break;
        }
        if (c.note == nullptr)
        {
            EXPECT_TRUE (box->isPending (c.cell));
            EXPECT_EQ (box->shown (c.cell), c.wanted);
        }
        else
        {
            EXPECT_FALSE (box->isPending (c.cell));
            EXPECT_EQ (box->shown (c.cell), box->reported (c.cell));
            EXPECT_EQ (box->noteOf (c.cell), c.note);
        }
        // The other device is never touched.
        EXPECT_FALSE (table[0].isPending (Cell::rate));
    }
}

TEST_F (ChangesFixture, AnOldRequestsOutcomeNeverPutsBackANewerChange)
{
    // 96000 asked, no answer within its second: put back.
    ask (Cell::rate, 96000, 96000);
    const void* first = send();
    host.advanceMs (1001);
    queue.expire (host.nowUs());
    EXPECT_FALSE (box->isPending (Cell::rate));

    // Asked again; the first request's error answer comes late.
    ask (Cell::rate, 96000, 96000);
    const void* second = send();
    queue.answered (first, ControllerError (AUD_ERR_INVALIDDATA));
    EXPECT_TRUE (box->isPending (Cell::rate));
    EXPECT_EQ (box->noteOf (Cell::rate), "Waiting for the device to confirm sample rate 96000");

    // A later click asking for something else is not ended by an earlier
    // request's failure either.
    ask (Cell::rate, 44100, 44100);
    queue.answered (second, ControllerError (AUD_ERR_INVALIDDATA));   // the 96000 request's answer
    EXPECT_TRUE (box->isPending (Cell::rate));
    EXPECT_EQ (box->shown (Cell::rate), 44100);
}

TEST_F (ChangesFixture, EventsSayWhatChangedOnceItIsReported)
{
    DeviceEvents events (table, host);
    queue.observer = [this, &events] (const ControlRequest& r)
    {
        changes.requestStateChanged (r);
        events.requestStateChanged (r);
    };
    DeviceEntry& other = table[0];
    ASSERT_NE (table.add ("Late"), nullptr);   // found

    // First reports are no changes; later ones are, once each.
    auto clocking = [this] (DeviceEntry& e, ClockRole role, bool sync)
    {
        e.clockingKnown = true;
        e.role = role;
        changes.report (e, Cell::syncToExternal, sync ? 1 : 0);
    };
    clocking (other, ClockRole::follower, false);
    changes.report (other, Cell::rate, 48000);
    clocking (other, ClockRole::leader, true);
    changes.report (other, Cell::rate, 96000);
    changes.report (other, Cell::rate, 96000);
    other.online = false;
    table.changed (other);
    other.online = true;
    table.changed (other);

    // Request outcomes: a refusal and a request left unanswered.
    ask (Cell::rate, 96000, 96000);
    queue.answered (send(), ControllerError (AUD_ERR_INVALIDDATA));
    ask (Cell::preferredLeader, 1, 3);
    send();
    host.advanceMs (1001);
    queue.expire (host.nowUs());

    std::vector<std::string> texts;
    for (const auto& e : events.all())
        texts.push_back (e.text);
    EXPECT_EQ (texts, (std::vector<std::string> {
                          "Found Late",
                          "Other is now a leader",
                          "Other clock source: network \xE2\x86\x92 external",
                          "Other sync to external on",
                          "Other sample rate: 48000 \xE2\x86\x92 96000",
                          "Other went offline",
                          "Other is back online",
                          "Box refused sample rate 96000: invalid data",
                          "Box did not answer the request for preferred leader on within 1 second",
                      }));
    EXPECT_EQ (events.all()[4].from, "48000");
    EXPECT_EQ (events.all()[4].to, "96000");
    EXPECT_STREQ (DeviceEvent::kindName (events.all()[4].kind), "sampleRate");
    EXPECT_STREQ (DeviceEvent::kindName (events.all()[8].kind), "unanswered");
}

TEST_F (ControllerFixture, TheLossOfDeviceDiscoveryIsSaidOnceAndItsReturnToo)
{
    registry.findOrAddDevice ("Box");
    for (int i = 0; i < 3; ++i)
        controller.handleDiscoveryService (false);
    EXPECT_EQ (host.count ("Device discovery (DNS-SD) stopped; retrying"), 1);
    EXPECT_NE (controller.statusBoard().line (host.nowMs()).find ("Device discovery (DNS-SD) is not running"),
               std::string::npos);
    EXPECT_TRUE (table[0].online);   // the rows stay as they are

    controller.handleDiscoveryService (true);
    controller.handleDiscoveryService (true);
    EXPECT_EQ (host.count ("Device discovery (DNS-SD) is running again"), 1);
    EXPECT_EQ (controller.statusBoard().line (host.nowMs()), "");
}
