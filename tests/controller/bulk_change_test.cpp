// One setting changed on many devices: a few asked at a time, skipped
// devices, cancelling, and the summary, on a controller without a ConMon
// client; then the whole road against the simulator in this process, where
// each device confirms, refuses or stays silent.

#include "controller/Controller.h"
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
Controller::Options noBrowsing()
{
    Controller::Options o;
    o.browse = false;
    return o;
}

std::vector<int> firstDevices (int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back (i);
    return out;
}

int asked (const BulkChange& b)
{
    int n = 0;
    for (const auto& t : b.targets())
        n += t.asked && t.outcome == BulkOutcome::waiting ? 1 : 0;
    return n;
}

struct BulkFixture : ::testing::Test, BulkChange::Listener
{
    TestHost host;
    Controller controller { host, noBrowsing() };
    DeviceTable& table = controller.devices();
    BulkChange& bulk = controller.bulkChange();
    int told = 0;

    void SetUp() override
    {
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
    controller.registry().deviceWithdrawn ("Dev-103");
    table[7].syncSwitchAvailable = false;
    const int queuedBefore = controller.pendingRequests().size();

    // The list may name a device twice or one that does not exist.
    std::vector<int> devices = firstDevices (40);
    devices.push_back (3);
    devices.push_back (4000);
    ASSERT_TRUE (controller.startBulkChange (BulkSetting::syncToExternal, 1, devices));
    EXPECT_TRUE (bulk.running());
    EXPECT_EQ (bulk.targets().size(), 40u);
    EXPECT_EQ (bulk.title(), "Sync to external on for 40 devices");

    // Without a ConMon client nothing goes out: the first ones stay asked.
    bulk.advance();
    EXPECT_EQ (asked (bulk), BulkChange::maxUnderWay);
    EXPECT_EQ (controller.pendingRequests().size(), queuedBefore + BulkChange::maxUnderWay);
    EXPECT_TRUE (table[0].isPending (Cell::syncToExternal));
    EXPECT_FALSE (table[39].isPending (Cell::syncToExternal));
    EXPECT_EQ (bulk.count (BulkOutcome::skipped), 2);
    EXPECT_NE (controller.statusBoard().line (host.nowMs()).find ("Sync to external on for 40 devices: 2 of 40 done"),
               std::string::npos);

    // Another operation waits for this one.
    EXPECT_FALSE (controller.startBulkChange (BulkSetting::preferredLeader, 1, { 0 }));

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

    EXPECT_FALSE (controller.startBulkChange (BulkSetting::sampleRate, 96000, { 4000 }));
    EXPECT_FALSE (controller.startBulkChange (BulkSetting::sampleRate, 0, { 0 }));
}

TEST_F (BulkFixture, ADeviceAtTheValueAlreadyIsConfirmedAndOneThatCannotBeSentIsRefused)
{
    table[0].reportedRate = 96000;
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
const char* const bulkScenario = R"({
  "manager": {"status": 1, "interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"}], "primary": "Ethernet"},
  "leader": "Dev-00",
  "devices": [%DEVICES%
    {"name": "Picky", "sample_rate": 48000, "rates": [44100, 48000]},
    {"name": "Silent", "sample_rate": 48000, "answer": "none"}
  ]
})";

constexpr int plainDevices = 40;

std::string scenarioText()
{
    std::string devices;
    for (int i = 0; i < plainDevices; ++i)
        devices += "\n    {\"name\": \"Dev-" + std::string (i < 10 ? "0" : "") + std::to_string (i)
                   + "\", \"sample_rate\": 48000},";
    std::string text = bulkScenario;
    text.replace (text.find ("%DEVICES%"), 9, devices);
    return text;
}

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
        for (int ms = 0; ms < limitMs; ++ms)
        {
            for (int pass = 0; pass < 3; ++pass)
            {
                controller->tick();
                sim.poll();
            }
            if (everyStep)
                everyStep();
            if (done())
                return true;
            if (ms % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            host.advanceMs (1);
        }
        return done();
    }
};
}

TEST (BulkChangeOnTheNetwork, EachDeviceEndsConfirmedRefusedOrUnanswered)
{
    Network net;
    Controller& c = *net.controller;
    const int everyDevice = plainDevices + 2;
    ASSERT_TRUE (net.runUntil (
        [&]
        {
            if (c.devices().size() < everyDevice)
                return false;
            for (int i = 0; i < c.devices().size(); ++i)
                if (c.devices()[i].reportedRate == 0)
                    return false;
            return c.pendingRequests().inFlight() == nullptr && c.pendingRequests().waiting() == 0;
        },
        30000))
        << "devices: " << c.devices().size();

    std::vector<int> all = c.devices().displayOrder();
    ASSERT_TRUE (c.startBulkChange (BulkSetting::sampleRate, 96000, all));
    int mostUnderWay = 0;
    ASSERT_TRUE (net.runUntil ([&] { return ! c.bulkChange().running(); }, 20000,
                               [&] { mostUnderWay = std::max (mostUnderWay, asked (c.bulkChange())); }));

    const BulkChange& bulk = c.bulkChange();
    EXPECT_LE (mostUnderWay, BulkChange::maxUnderWay);
    EXPECT_EQ (bulk.count (BulkOutcome::confirmed), plainDevices);
    EXPECT_EQ (bulk.count (BulkOutcome::refused), 1);
    EXPECT_EQ (bulk.count (BulkOutcome::noAnswer), 1);
    const std::string summary = bulk.summary();
    EXPECT_NE (summary.find ("\nPicky: The device refused sample rate 96000: "), std::string::npos) << summary;
    EXPECT_NE (summary.find ("\nSilent: The device did not answer the request for sample rate 96000 within 1 second"),
               std::string::npos)
        << summary;
    EXPECT_FALSE (net.host.logged ("Too many requests"));

    // The simulator agrees: every device that confirmed runs at 96 kHz.
    const auto state = net.sim.simulator().state();
    int at96 = 0;
    for (const auto& d : state["devices"])
        at96 += d["sampleRate"] == 96000 ? 1 : 0;
    EXPECT_EQ (at96, plainDevices);
    for (int i = 0; i < c.devices().size(); ++i)
        EXPECT_FALSE (c.devices()[i].isPending (Cell::rate)) << c.devices()[i].name;
}
