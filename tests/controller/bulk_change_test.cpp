// One setting changed on many devices: a few asked at a time, skipped
// devices, cancelling, and the summary, on a controller without a ConMon
// client; then the whole road against the simulator in this process, where
// each device confirms, refuses or stays silent: a change on many devices,
// and a show file saved, the network changed and the file put back.

#include "controller/Controller.h"
#include "controller/ShowFile.h"
#include "test_host.h"

#include "in_process.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Browsing is switched off, so the table holds only the devices the fixture registers by hand.
Controller::Options noBrowsing()
{
    Controller::Options o;
    o.browse = false;
    return o;
}

// Gives the indices 0 to n-1 in order; for example, n = 40 gives 0..39, and n = 0 gives an empty
// list.
std::vector<int> firstDevices (int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back (i);
    return out;
}

// Counts the targets that are under way: asked, with no outcome yet. A target that was asked and
// has since been confirmed, refused or skipped no longer counts. This is what is checked against
// maxUnderWay.
int asked (const BulkChange& b)
{
    int n = 0;
    for (const auto& t : b.targets())
        n += t.asked && t.outcome == BulkOutcome::waiting ? 1 : 0;
    return n;
}

// Registers 40 devices and counts each bulkChanged call in told. The listener is added in SetUp
// and removed in TearDown, before the fixture's members go.
struct BulkFixture : ::testing::Test, BulkChange::Listener
{
    TestHost host;
    // Members are built in the order they are declared: host before the controller, and the
    // controller before the table and bulk references that are taken from it.
    Controller controller { host, noBrowsing() };
    DeviceTable& table = controller.devices();
    BulkChange& bulk = controller.bulkChange();
    int told = 0;

    void SetUp() override
    {
        // Index i gets the name Dev-(100 + i). That is why table[7] is Dev-107, index 3 is Dev-103
        // and index 39 is Dev-139 in the summary checks.
        for (int i = 0; i < 40; ++i)
            controller.registry().findOrAddDevice (("Dev-" + std::to_string (100 + i)).c_str());
        controller.registry().closeDiscoveryWindow();
        bulk.addListener (this);
    }
    void TearDown() override { bulk.removeListener (this); }
    void bulkChanged (const BulkChange&) override { ++told; }
};
}

TEST_F (BulkFixture, AFewDevicesAreAskedAtATimeAndCancellingEndsIt)
{
    // Two devices cannot take the change: Dev-103 (index 3) is withdrawn, so it is offline, and
    // row 7 has no sync switch. Both are skipped as soon as the change starts.
    controller.registry().deviceWithdrawn ("Dev-103");
    table[7].syncSwitchAvailable = false;
    // Taken first, so that the later check counts only the requests the bulk change queues.
    const int queuedBefore = controller.pendingRequests().size();

    // The list may name a device twice or one that does not exist.
    std::vector<int> devices = firstDevices (40);
    // With the duplicate 3 and the unknown index 4000 added, the list has 42 entries. The targets
    // still number 40, so the duplicate is folded and the unknown index dropped.
    devices.push_back (3);
    devices.push_back (4000);
    ASSERT_TRUE (controller.startBulkChange (BulkSetting::syncToExternal, 1, devices));
    EXPECT_TRUE (bulk.running());
    EXPECT_EQ (bulk.targets().size(), 40u);
    EXPECT_EQ (bulk.title(), "Sync to external on for 40 devices");

    // Without a ConMon client nothing goes out: the first ones stay asked.
    bulk.advance();
    // After one step, exactly maxUnderWay targets are asked and waiting, and the same number of
    // requests were queued. With no client, none is answered, so they stay under way. Row 0 is
    // among them; row 39, the last, is not asked yet.
    EXPECT_EQ (asked (bulk), BulkChange::maxUnderWay);
    EXPECT_EQ (controller.pendingRequests().size(), queuedBefore + BulkChange::maxUnderWay);
    EXPECT_TRUE (table[0].isPending (Cell::syncToExternal));
    EXPECT_FALSE (table[39].isPending (Cell::syncToExternal));
    // The two skipped devices count as done on the status line: "2 of 40 done".
    EXPECT_EQ (bulk.count (BulkOutcome::skipped), 2);
    EXPECT_NE (controller.statusBoard().line (host.nowMs()).find ("Sync to external on for 40 devices: 2 of 40 done"),
               std::string::npos);

    // Another operation waits for this one.
    EXPECT_FALSE (controller.startBulkChange (BulkSetting::preferredLeader, 1, { 0 }));

    // Cancelling turns every target without an outcome into a skipped one: 2 skipped before plus
    // 38 cancelled makes 40. The status line then empties, and the summary gives each device's
    // reason.
    bulk.cancel();
    EXPECT_FALSE (bulk.running());
    EXPECT_EQ (bulk.count (BulkOutcome::skipped), 40);
    EXPECT_EQ (controller.statusBoard().line (host.nowMs()), "");
    const std::string summary = bulk.summary();
    EXPECT_EQ (summary.substr (0, summary.find ('\n')), "Sync to external on for 40 devices: 0 confirmed, 40 skipped");
    EXPECT_NE (summary.find ("\nDev-103: offline\n"), std::string::npos);
    EXPECT_NE (summary.find ("\nDev-107: does not offer sync to external\n"), std::string::npos);
    EXPECT_NE (summary.find ("\nDev-139: cancelled"), std::string::npos);
    EXPECT_TRUE (host.logged ("Sync to external on for 40 devices: 0 confirmed, 40 skipped"));
    EXPECT_EQ (told, 2);   // started (the skipped ones known at once), finished

    // Neither starts: a list whose only index is not in the table, and a rate of 0.
    EXPECT_FALSE (controller.startBulkChange (BulkSetting::sampleRate, 96000, { 4000 }));
    EXPECT_FALSE (controller.startBulkChange (BulkSetting::sampleRate, 0, { 0 }));
}

TEST_F (BulkFixture, ADeviceAtTheValueAlreadyIsConfirmedAndOneThatCannotBeSentIsRefused)
{
    // Row 0 already runs at 96000, so it is confirmed without a request. Rows 1 and 2 are refused
    // at once because no client is connected. The change therefore finishes inside
    // startBulkChange, and the summary lists only the refused rows.
    table[0].sampleRate = 96000;
    // No client: a rate cannot be sent, and the row says why.
    ASSERT_TRUE (controller.startBulkChange (BulkSetting::sampleRate, 96000, { 1, 0, 2 }));
    EXPECT_FALSE (bulk.running());
    EXPECT_EQ (bulk.count (BulkOutcome::confirmed), 1);
    EXPECT_EQ (bulk.count (BulkOutcome::refused), 2);
    EXPECT_EQ (bulk.summary(), "Sample rate 96 kHz for 3 devices: 1 confirmed, 2 refused\n"
                               "Dev-101: Not connected to the control server: sample rate 96000 was not sent\n"
                               "Dev-102: Not connected to the control server: sample rate 96000 was not sent");
}

//==============================================================================
namespace
{
// The %DEVICES% placeholder is replaced by scenarioText. Picky offers only 44100 and 48000, so it
// refuses 96000. Silent has the answer "none", so it never replies. Each generated entry ends in a
// comma, which lets the list run on into Picky.
const char* const bulkScenario = R"({
  "manager": {"status": 1, "interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"}], "primary": "Ethernet"},
  "leader": "Dev-00",
  "devices": [%DEVICES%
    {"name": "Picky", "sample_rate": 48000, "rates": [44100, 48000]},
    {"name": "Silent", "sample_rate": 48000, "answer": "none"}
  ]
})";

// Picky and Silent come on top of these, so settled() waits for 40 + 2 = 42 rows.
constexpr int plainDevices = 40;

// Names are padded to two digits, so i = 5 gives Dev-05 and i = 12 gives Dev-12; Dev-00 is the
// scenario's leader.
std::string scenarioText()
{
    std::string devices;
    for (int i = 0; i < plainDevices; ++i)
        devices += "\n    {\"name\": \"Dev-" + std::string (i < 10 ? "0" : "") + std::to_string (i)
                   + "\", \"sample_rate\": 48000},";
    std::string text = bulkScenario;
    // 9 is the length of "%DEVICES%", so the whole placeholder is replaced.
    text.replace (text.find ("%DEVICES%"), 9, devices);
    return text;
}

// The controller is built only after the simulator has started and has ports to give it, hence the
// unique_ptr. The members are destroyed in reverse order: controller, then simulator, then host.
struct Network
{
    TestHost host;
    quensim::InProcessSimulator sim;
    std::unique_ptr<Controller> controller;

    Network()
    {
        EXPECT_EQ (sim.start (quensim::load_scenario_text (scenarioText())), AUD_SUCCESS);
        Controller::Options o;
        o.browse = false;
        o.conmonPort = sim.conmon_port();
        o.managerPort = sim.manager_port();
        o.clientName = "bulk-test";
        controller = std::make_unique<Controller> (host, o);
        controller->setEventDriven (true);   // no waits in select: the fake clock leads
    }

    // Runs both sides a millisecond of the fake clock at a time (real
    // loopback needs a moment of real time now and then) until done()
    // or limitMs have passed; then says whether done() holds.
    template<typename Done>
    bool runUntil (Done&& done, int limitMs, const std::function<void()>& everyStep = {})
    {
        // Three tick and poll passes per fake millisecond let traffic go back and forth several
        // times before the clock moves.
        for (int ms = 0; ms < limitMs; ++ms)
        {
            for (int pass = 0; pass < 3; ++pass)
            {
                controller->tick();
                sim.poll();
            }
            if (everyStep)
                everyStep();
            // Checked before the clock advances, so the loop stops at the first millisecond where
            // done() holds. The final done() covers the step after the last one.
            if (done())
                return true;
            // A 300 µs real sleep every eighth fake millisecond. A 30000 ms limit therefore costs
            // at most 3750 sleeps, about 1.1 s of real time.
            if (ms % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            host.advanceMs (1);
        }
        return done();
    }

    // Every device in the table with its rate, and no request left.
    bool settled()
    {
        Controller& c = *controller;
        // A sample rate of 0 means the device has not reported one yet.
        if (c.devices().size() < plainDevices + 2)
            return false;
        for (int i = 0; i < c.devices().size(); ++i)
            if (c.devices()[i].sampleRate == 0)
                return false;
        return c.pendingRequests().inFlight() == nullptr && c.pendingRequests().waiting() == 0;
    }
};
}

TEST (BulkChangeOnTheNetwork, EachDeviceEndsConfirmedRefusedOrUnanswered)
{
    Network net;
    Controller& c = *net.controller;
    // Up to 30 s on the fake clock for all 42 devices to report.
    ASSERT_TRUE (net.runUntil ([&] { return net.settled(); }, 30000)) << "devices: " << c.devices().size();

    std::vector<int> all = c.devices().displayOrder();
    ASSERT_TRUE (c.startBulkChange (BulkSetting::sampleRate, 96000, all));
    int mostUnderWay = 0;
    // Sampled after every step, so mostUnderWay is the peak number of targets under way during the
    // whole change.
    ASSERT_TRUE (net.runUntil ([&] { return ! c.bulkChange().running(); }, 20000,
                               [&] { mostUnderWay = std::max (mostUnderWay, asked (c.bulkChange())); }));

    const BulkChange& bulk = c.bulkChange();
    EXPECT_LE (mostUnderWay, BulkChange::maxUnderWay);
    // All 40 plain devices are confirmed; Picky refuses and Silent does not answer within its
    // second.
    EXPECT_EQ (bulk.count (BulkOutcome::confirmed), plainDevices);
    EXPECT_EQ (bulk.count (BulkOutcome::refused), 1);
    EXPECT_EQ (bulk.count (BulkOutcome::noAnswer), 1);
    const std::string summary = bulk.summary();
    EXPECT_NE (summary.find ("\nPicky: The device refused sample rate 96000: "), std::string::npos) << summary;
    EXPECT_NE (summary.find ("\nSilent: The device did not answer the request for sample rate 96000 within 1 second"),
               std::string::npos)
        << summary;
    // With the number under way capped, "Too many requests" is never logged.
    EXPECT_FALSE (net.host.logged ("Too many requests"));

    // The simulator agrees: every device that confirmed runs at 96 kHz.
    const auto state = net.sim.simulator().state();
    int at96 = 0;
    for (const auto& d : state["devices"])
        at96 += d["sampleRate"] == 96000 ? 1 : 0;
    EXPECT_EQ (at96, plainDevices);
    // No row keeps a rate change pending, Silent included after its wait ended.
    for (int i = 0; i < c.devices().size(); ++i)
        EXPECT_FALSE (c.devices()[i].isPending (Cell::rate)) << c.devices()[i].name;
}

TEST (ShowFileOnTheNetwork, TheDifferencesArePutBackEachConfirmedRefusedOrUnanswered)
{
    Network net;
    Controller& c = *net.controller;
    ASSERT_TRUE (net.runUntil ([&] { return net.settled(); }, 30000)) << "devices: " << c.devices().size();
    // The table goes through showFromTable, showText and readShow, so show holds exactly what a
    // saved file would give back.
    const ShowReadResult read = readShow (showText (showFromTable (c.devices(), "2026-12-14T16:00:00.000+00:00", "test")));
    ASSERT_TRUE (read.show.has_value()) << read.error;
    ShowFile show = *read.show;

    // The network drifts: five devices, each in another setting.
    auto index = [&c] (const char* name) { return c.devices().find (name)->index; };
    c.setSampleRate (index ("Dev-01"), 96000);
    c.setPreferredLeader (index ("Dev-02"), true);
    c.setSyncToExternal (index ("Dev-03"), true);
    c.setSampleRate (index ("Dev-04"), 44100);
    // Dev-05 is made to follow Dev-00, which the file saved as no chosen leader.
    c.chooseLeader (index ("Dev-05"), index ("Dev-00"));
    ASSERT_TRUE (net.runUntil ([&] { return net.settled(); }, 10000));
    // And the file asks what one device refuses and one never answers, of a
    // device that is gone.
    for (auto& d : show.devices)
    {
        // The file is edited after it was taken. Picky is saved at a rate it refuses, and Silent
        // as a preferred leader it will never confirm.
        if (d.name == "Picky")
            d.sampleRate = 96000;
        if (d.name == "Silent")
            d.preferredLeader = true;
    }
    // A device that is in the file but not in the table.
    show.devices.push_back ({ "Gone-Box", "", 48000, false, false, "", false });

    // Sorted, so the comparison does not depend on the order diffShow gives.
    auto differences = [&]
    {
        std::vector<std::string> texts;
        for (const auto& d : diffShow (show, c.devices()))
            texts.push_back (differenceText (d));
        std::sort (texts.begin(), texts.end());
        return texts;
    };
    EXPECT_EQ (differences(), (std::vector<std::string> {
                                  "Dev-01: sample rate 96000, saved 48000", "Dev-02: preferred leader on, saved off",
                                  "Dev-03: sync to external on, saved off", "Dev-04: sample rate 44100, saved 48000",
                                  "Dev-05: device clock leader Dev-00, saved none", "Gone-Box: not in the network",
                                  "Picky: sample rate 48000, saved 96000", "Silent: preferred leader off, saved on" }));

    // Compared in the clock health: one finding, the first, with the devices
    // in the table that differ.
    c.compareWithShow (std::make_shared<ShowFile> (show), "sound-check.json");
    // Only a showDrift finding in first place counts; otherwise the result is nullptr.
    auto drift = [&c]() -> const HealthFinding*
    {
        const auto& findings = c.health().report().findings;
        return ! findings.empty() && findings[0].kind == FindingKind::showDrift ? &findings[0] : nullptr;
    };
    ASSERT_TRUE (net.runUntil ([&] { return drift() != nullptr; }, 1000));
    EXPECT_EQ (drift()->sentence, "8 devices differ from sound-check.json");
    // The sentence counts 8 devices, Gone-Box included, but the finding lists only the 7 that have
    // table rows.
    EXPECT_EQ (drift()->devices.size(), 7u);

    // Preferred leaders go out before any rate.
    std::vector<int32_t> order;
    c.setRequestObserver (
        [&order] (const ControlRequest& r)
        {
            if (r.state == RequestState::sent)
                order.push_back (r.request.requestCode);
        });
    // The plan is built from the current differences. The observer records each request code as it
    // is sent, so order.front() is the first to go out.
    ASSERT_TRUE (c.startShowRestore (planRestore (show, diffShow (show, c.devices())), "sound-check.json"));
    ASSERT_TRUE (net.runUntil ([&] { return ! c.showRestore().running(); }, 20000));
    c.setRequestObserver (nullptr);

    const ShowRestore& restore = c.showRestore();
    // Dev-01 to Dev-05 are confirmed, Picky refuses and Silent does not answer. Gone-Box counts as
    // a device with no change, hence "7 changes on 8 devices".
    EXPECT_EQ (restore.count (RestoreOutcome::confirmed), 5);
    EXPECT_EQ (restore.count (RestoreOutcome::refused), 1);
    EXPECT_EQ (restore.count (RestoreOutcome::noAnswer), 1);
    EXPECT_EQ (restore.count (RestoreOutcome::notInNetwork), 1);
    const std::string summary = restore.summary();
    EXPECT_EQ (summary.substr (0, summary.find ('\n')),
               "Restore sound-check.json: 7 changes on 8 devices: 5 confirmed, 1 refused, 1 no answer, "
               "1 not in the network");
    EXPECT_NE (summary.find ("\nPicky: sample rate 96000: The device refused sample rate 96000: "), std::string::npos)
        << summary;
    EXPECT_NE (summary.find ("\nSilent: preferred leader on: The device did not answer"), std::string::npos) << summary;
    EXPECT_NE (summary.find ("\nGone-Box: not in the network"), std::string::npos) << summary;
    ASSERT_FALSE (order.empty());
    EXPECT_EQ (order.front(), requestClocking);

    // What was put back now matches; what failed still differs.
    EXPECT_EQ (differences(),
               (std::vector<std::string> { "Gone-Box: not in the network", "Picky: sample rate 48000, saved 96000",
                                           "Silent: preferred leader off, saved on" }));
    // Only Picky and Silent still have rows that differ; the sentence counts 3 because Gone-Box is
    // included.
    ASSERT_TRUE (net.runUntil ([&] { return drift() != nullptr && drift()->devices.size() == 2; }, 1000));
    EXPECT_EQ (drift()->sentence, "3 devices differ from sound-check.json");
    const auto state = net.sim.simulator().state();
    for (const auto& d : state["devices"])
    {
        if (d["name"] == "Dev-01" || d["name"] == "Dev-04")
        {
            EXPECT_EQ (d["sampleRate"], 48000) << d["name"];
        }
    }

    // Stopped at once: nothing further is asked.
    c.setSampleRate (index ("Dev-01"), 96000);
    ASSERT_TRUE (net.runUntil ([&] { return net.settled(); }, 10000));
    ASSERT_TRUE (c.startShowRestore (planRestore (show, diffShow (show, c.devices())), "sound-check.json"));
    c.showRestore().cancel();
    EXPECT_FALSE (c.showRestore().running());
    EXPECT_NE (c.showRestore().summary().find ("\nSilent: preferred leader on: stopped"), std::string::npos)
        << c.showRestore().summary();

    // Once everything matches, the finding clears by itself.
    show.devices.pop_back();   // Gone-Box
    for (auto& d : show.devices)
    {
        if (d.name == "Picky")
            d.sampleRate = 48000;
        if (d.name == "Silent")
            d.preferredLeader = false;
    }
    // With Picky and Silent matched to the network, only Dev-01 (still at 96000) differs.
    c.compareWithShow (std::make_shared<ShowFile> (show), "sound-check.json");
    ASSERT_TRUE (net.runUntil ([&] { return drift() != nullptr && drift()->devices.size() == 1; }, 5000));
    EXPECT_EQ (drift()->sentence, "1 device differs from sound-check.json");
    // Putting Dev-01 back to 48000 leaves no difference, and the finding goes.
    c.setSampleRate (index ("Dev-01"), 48000);
    EXPECT_TRUE (net.runUntil ([&] { return drift() == nullptr; }, 5000));
}
