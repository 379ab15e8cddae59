// The controller against the simulator in the same process: real sockets on
// loopback, one thread, and a clock that only the test moves (the stack and
// the simulator read it too).

#include "controller/Controller.h"
#include "browsing_fake.h"
#include "controller/test_host.h"
#include "in_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{
std::string scenarioWithDevices (int count)
{
    std::string devices;
    for (int i = 0; i < count; ++i)
    {
        char name[16];
        std::snprintf (name, sizeof (name), "Dev-%02d", count - 1 - i);   // listed in reverse order
        devices += std::string (i > 0 ? "," : "") + "{\"name\": \"" + name + "\", \"sample_rate\": 48000}";
    }
    return "{\"answer_delay_ms\": 5, \"devices\": [" + devices + "]}";
}

struct World
{
    TestHost host;
    quensim::InProcessSimulator sim;
    std::unique_ptr<Controller> controller;

    explicit World (const std::string& scenario)
    {
        EXPECT_EQ (sim.start (quensim::load_scenario_text (scenario)), AUD_SUCCESS);
        Controller::Options options;
        options.conmonPort = sim.conmon_port();
        options.managerPort = sim.manager_port();
        options.browse = false;
        controller = std::make_unique<Controller> (host, options);
        controller->setEventDriven (true);
    }

    // Both sides handle what has arrived, then the clock moves on.
    void step (int ms = 1)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            sim.poll();
            controller->tick();
        }
        host.advanceMs (ms);
    }
    template<typename Done>
    bool runUntil (Done&& done, int limitMs)
    {
        for (int t = 0; t < limitMs; ++t)
        {
            if (done())
                return true;
            step();
        }
        return done();
    }
};

std::string devName (int i)
{
    char name[16];
    std::snprintf (name, sizeof (name), "Dev-%02d", i);
    return name;
}

bool complete (const DeviceEntry& e)
{
    return e.modelReported && e.addressKnown && e.clockingKnown && e.sampleRate != 0;
}
}

// Devices found in the discovery second are asked at once, several at a
// time (never two requests of one device), so that their rows are complete
// when the window closes; the rows come in their sorted order.
TEST (ControllerWithSimulator, DevicesFoundInTheDiscoverySecondAreCompleteWhenItEnds)
{
    constexpr int count = 40;
    World w (scenarioWithDevices (count));
    Controller& c = *w.controller;

    int inFlight = 0, mostInFlight = 0;
    std::map<std::string, int> perDevice;
    bool twoForOneDevice = false;
    c.setRequestObserver (
        [&] (const ControlRequest& r)
        {
            if (r.state == RequestState::sent)
            {
                mostInFlight = std::max (mostInFlight, ++inFlight);
                twoForOneDevice = twoForOneDevice || ++perDevice[r.deviceName] > 1;
            }
            else if (r.state != RequestState::queued)
            {
                --inFlight;
                --perDevice[r.deviceName];
            }
        });

    ASSERT_TRUE (w.runUntil ([&c] { return c.startupPhase() == Controller::StartupPhase::discovering; }, 6000));
    Browsing browsing (c);
    for (int i = 0; i < count; ++i)
    {
        char name[16];
        std::snprintf (name, sizeof (name), "Dev-%02d", i);
        browsing.add (name);
    }
    ASSERT_TRUE (w.runUntil ([&c] { return c.startupPhase() == Controller::StartupPhase::finished; }, 2000));

    const DeviceTable& table = c.devices();
    ASSERT_EQ (table.size(), count);
    for (int i = 0; i < count; ++i)
    {
        char name[16];
        std::snprintf (name, sizeof (name), "Dev-%02d", i);
        EXPECT_STREQ (table[i].name, name);   // sorted: indexes in name order
        EXPECT_TRUE (complete (table[i])) << name;
        EXPECT_EQ (table[i].sampleRate, 48000);
    }
    EXPECT_EQ (mostInFlight, RequestQueue::maxInFlight);
    EXPECT_FALSE (twoForOneDevice);
    // Nothing asked twice: four queries a device.
    EXPECT_EQ (w.host.count ("SRATE_STATUS received from (Dev-07)"), 1);
}

// The close of the discovery window adds its rows over several ticks, each
// within its slice, and the tick asks to run again at once while rows
// remain. What the devices reported before the close and what they report
// while it runs lands on their rows in the order it came, each status once
// the row is there: a found device, one known only from its status, one
// that has its row already; a device browsed during the close gets its row
// at once.
TEST (ControllerWithSimulator, TheCloseAddsRowsOverTicksAndStatusesLandOnTheirRowsInOrder)
{
    constexpr int count = 40, browsed = 30;
    constexpr int64_t usPerLine = 300;
    World w (scenarioWithDevices (count));
    Controller& c = *w.controller;
    const DeviceTable& table = c.devices();
    auto setRate = [&w] (const char* device, uint32_t rate)
    {
        quensim::TimelineEvent e;
        e.action = "set";
        e.device = device;
        e.has_rate = true;
        e.sample_rate = rate;
        w.sim.simulator().apply (e);
    };

    ASSERT_TRUE (w.runUntil ([&c] { return c.startupPhase() == Controller::StartupPhase::discovering; }, 6000));
    Browsing browsing (c);
    for (int i = 0; i < browsed; ++i)
        browsing.add (devName (i));
    ASSERT_TRUE (w.runUntil ([&c] { return c.subscribedToStatus(); }, 500));
    setRate ("Dev-35", 96000);   // never browsed: known only from this status

    // A row's four statuses and its line take 5 lines' worth of time.
    w.host.usPerLogLine = usPerLine;
    ASSERT_TRUE (w.runUntil ([&c] { return c.startupPhase() != Controller::StartupPhase::discovering; }, 1500));
    ASSERT_EQ (c.startupPhase(), Controller::StartupPhase::addingRows);
    ASSERT_NE (table.find ("Dev-00"), nullptr);
    ASSERT_EQ (table.find ("Dev-25"), nullptr);
    setRate ("Dev-25", 44100);   // found, its row still to come
    setRate ("Dev-00", 88200);   // its row is there
    setRate ("Dev-35", 88200);
    browsing.add ("Dev-38");
    EXPECT_NE (table.find ("Dev-38"), nullptr);

    int closeTicks = 0, mostAdded = 0;
    while (c.startupPhase() == Controller::StartupPhase::addingRows && closeTicks < 1000)
    {
        w.sim.poll();
        const int before = table.size();
        const int64_t delayUs = c.tick();
        ++closeTicks;
        mostAdded = std::max (mostAdded, table.size() - before);
        if (c.startupPhase() == Controller::StartupPhase::addingRows)
        {
            EXPECT_EQ (delayUs, 0);
        }
        EXPECT_EQ (c.statusBoard().has ("discovery", w.host.nowMs()),
                   c.startupPhase() == Controller::StartupPhase::addingRows);
    }
    EXPECT_GE (closeTicks, 5);
    EXPECT_LE (mostAdded, static_cast<int> (DeviceRegistry::rowSliceUs / (5 * usPerLine)) + 1);
    ASSERT_TRUE (w.runUntil (
        [&table]
        {
            for (int i = 0; i < table.size(); ++i)
                if (! complete (table[i]))
                    return false;
            return true;
        },
        2000));

    // The ones not browsed reported their status when subscribed to.
    ASSERT_EQ (table.size(), count);
    EXPECT_EQ (table.find ("Dev-25")->sampleRate, 44100);
    EXPECT_EQ (table.find ("Dev-00")->sampleRate, 88200);
    EXPECT_EQ (table.find ("Dev-35")->sampleRate, 88200);
    EXPECT_EQ (w.host.count ("SRATE_STATUS received from (Dev-25)"), 2);   // the answer held, then the change
    EXPECT_GE (w.host.count ("SRATE_STATUS received from (Dev-35)"), 2);   // and its own queries' answer

    // No status before its row; the one known only from its status after
    // the found ones.
    auto firstLine = [&w] (const std::string& text)
    {
        const auto& l = w.host.lines;
        return std::find_if (l.begin(), l.end(), [&text] (const std::string& x) { return x.find (text) != x.npos; })
               - l.begin();
    };
    for (int i = 0; i < table.size(); ++i)
    {
        const std::string n = table[i].name;
        EXPECT_LT (firstLine ("Adding new device (" + n + ")"), firstLine ("received from (" + n + ")")) << n;
    }
    EXPECT_GT (firstLine ("Adding new device (Dev-35)"), firstLine ("Adding new device (Dev-29)"));
    std::vector<std::string> shown;
    for (int i : table.displayOrder())
        shown.push_back (table[i].name);
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end()));
}

// A tick that comes late (the process was not scheduled for longer than a
// request's wait) reads the answers that arrived meanwhile before it gives
// up the requests whose second is over: an answer in the socket is an
// answer, not a device that did not respond.
TEST (ControllerWithSimulator, ALateTickReadsTheAnswersWaitingBeforeGivingUpRequests)
{
    World w (scenarioWithDevices (1));
    Controller& c = *w.controller;
    ASSERT_TRUE (w.runUntil (
        [&c]
        {
            return c.startupPhase() == Controller::StartupPhase::finished && c.devices().size() == 1
                   && complete (c.devices()[0]);
        },
        8000));

    c.setSampleRate (0, 96000);
    ASSERT_TRUE (
        w.runUntil ([&w] { return w.host.count ("SetSampleRate: Sending SRATE_CONTROL 96000 to (Dev-00)") == 1; }, 10));
    // The device answers (and reports its new rate) while the controller
    // is held up for a second and a half.
    for (int ms = 0; ms < 1500; ++ms)
    {
        w.sim.poll();
        w.host.advanceMs (1);
    }
    w.step();

    EXPECT_EQ (w.host.count ("No response from"), 0);
    EXPECT_FALSE (c.devices()[0].isPending (Cell::rate));
    EXPECT_EQ (c.devices()[0].sampleRate, 96000);
    EXPECT_TRUE (c.devices()[0].noteOf (Cell::rate).empty()) << c.devices()[0].noteOf (Cell::rate);
}

// One host advertising hundreds of throwaway names fills the table with
// devices that never answer; a device that reports its status still gets a
// row: the oldest entry that never reported makes room for it.
TEST (ControllerWithSimulator, AFullTableGivesAnEntryThatNeverReportedToADeviceThatDoes)
{
    World w ("{\"answer_delay_ms\": 5, \"devices\": [{\"name\": \"Real-A\", \"sample_rate\": 48000}]}");
    Controller& c = *w.controller;
    ASSERT_TRUE (w.runUntil ([&c] { return c.startupPhase() == Controller::StartupPhase::discovering; }, 6000));
    Browsing browsing (c);
    for (int i = 0; i < maxDevices + 40; ++i)
        browsing.add ("Ad-" + std::to_string (1000 + i));
    browsing.add ("Real-A");   // sorted after every throwaway name: no row at the close

    const DeviceTable& table = c.devices();
    ASSERT_TRUE (w.runUntil (
        [&table]
        {
            const DeviceEntry* real = table.find ("Real-A");
            return real != nullptr && complete (*real);
        },
        8000));
    EXPECT_EQ (table.size(), maxDevices);
    EXPECT_EQ (table.find ("Ad-1000"), nullptr);   // the oldest that never reported
    EXPECT_EQ (table.find ("Real-A")->index, 0);
    EXPECT_NE (table.find ("Ad-1001"), nullptr);
    EXPECT_EQ (w.host.count ("gives its entry to (Real-A)"), 1);
    // The throwaways left out at the close are counted in one line, not one each.
    EXPECT_EQ (w.host.count ("Device table full"), 2);
    EXPECT_EQ (c.registry().entriesGivenUp(), 1);
    EXPECT_GE (c.registry().devicesTurnedAway(), 1);
}

// A leader that reports a rate the controls do not offer is not followed:
// nothing is asked of its followers, and the log and the events say why,
// once however often it reports.
TEST (ControllerWithSimulator, ALeaderAtAnUnsupportedRateIsNotFollowed)
{
    World w ("{\"answer_delay_ms\": 5, \"devices\": ["
             "{\"name\": \"Lead\", \"manufacturer\": \"Quen\", \"rates\": [12345], \"sample_rate\": 12345},"
             "{\"name\": \"Fol\", \"manufacturer\": \"Quen\", \"sample_rate\": 48000}]}");
    SavedDevice follower;
    std::strcpy (follower.name, "Fol");
    std::memcpy (follower.manufacturerTag, quenManufacturerTag, sizeof follower.manufacturerTag);
    std::strcpy (follower.leaderName, "Lead");
    w.host.saved.push_back (follower);

    Controller& c = *w.controller;
    bool rateAsked = false;
    c.setRequestObserver (
        [&rateAsked] (const ControlRequest& r)
        {
            if (r.state == RequestState::sent && (r.isSetSampleRate || r.request.requestCode == requestSampleRate)
                && r.request.parameter != 0)
                rateAsked = true;
        });
    ASSERT_TRUE (w.runUntil ([&c] { return c.startupPhase() == Controller::StartupPhase::discovering; }, 6000));
    Browsing browsing (c);
    browsing.add ("Lead");
    browsing.add ("Fol");
    const DeviceTable& table = c.devices();
    ASSERT_TRUE (w.runUntil (
        [&table]
        {
            const DeviceEntry* lead = table.find ("Lead");
            const DeviceEntry* fol = table.find ("Fol");
            return lead != nullptr && fol != nullptr && complete (*lead) && complete (*fol);
        },
        6000));
    w.runUntil ([] { return false; }, 3000);   // statuses come again meanwhile

    EXPECT_FALSE (rateAsked);
    EXPECT_EQ (table.find ("Fol")->sampleRate, 48000);
    EXPECT_EQ (w.host.count ("Leader rate not followed: (Lead) reports 12345 Hz"), 1);
    int events = 0;
    for (const auto& e : c.events().all())
        if (e.kind == DeviceEvent::Kind::rateNotFollowed)
        {
            ++events;
            EXPECT_EQ (e.text, "Lead reports 12345 Hz, not a supported sample rate: its followers keep their rate");
        }
    EXPECT_EQ (events, 1);
}
