/*
 * Runs the controller against an in-process simulator. The constructor starts the simulator from
 * the scenario text and builds a db_tree whose callback passes each advert change to the
 * controller's handleDeviceFound. It then registers the rig as the simulator's device listener, so
 * joins and leaves become adverts or withdrawals. step() ticks the controller around one simulator
 * poll and then advances the fake clock by stepMs; run, runUntil and settle are loops over step.
 * tableDifferences compares devicesJson output with the simulator's state dump device by device,
 * and differences() applies it to the live table.
 */
#include "fault_rig.h"

#include "browse/db_browse.h"
#include "browse/db_tree.h"
#include "controller/ControllerText.h"
#include "controller/DeviceExport.h"
#include "scenario.h"

#include <gtest/gtest.h>

namespace
{
// Rows are matched with the controller's own deviceNamesEqual, so the comparison follows the
// table's rules for equal names; a name that is not a string never matches.
bool sameName (const nlohmann::json& a, const nlohmann::json& b)
{
    return a.is_string() && b.is_string()
           && deviceNamesEqual (a.get<std::string>().c_str(), b.get<std::string>().c_str());
}
}

FaultRig::FaultRig (const std::string& scenario) : scenarioJson (nlohmann::json::parse (scenario))
{
    // The scenario is stored as parsed JSON and dumped back to text for the loader; apply() later
    // reuses the stored copy.
    const aud_error started = sim.start (quensim::load_scenario_text (scenarioJson.dump()));
    EXPECT_EQ (started, AUD_SUCCESS);

    // The tree is created before the controller, so its callback checks for a null controller and
    // drops any report made while none exists; the new tree is written into adverts.
    db_tree_new (
        &networks,
        [] (void* context, const db_browse_event* event, db_change change)
        {
            auto* rig = static_cast<FaultRig*> (context);
            if (rig->controller != nullptr)
                rig->controller->handleDeviceFound (event, static_cast<int> (change));
        },
        this, &adverts);

    Controller::Options options;
    options.conmonPort = sim.conmon_port();
    options.managerPort = sim.manager_port();
    options.browse = false;   // the rig's own adverts stand in for browsing
    controller = std::make_unique<Controller> (host, options);
    controller->setEventDriven (true);

    // Devices already online get adverts now; later joins and leaves arrive through the listener
    // registered on the next line.
    for (const auto& d : sim.simulator().world().devices())
        if (d.online)
            device_joined (d);
    sim.simulator().set_listener (this);
}

FaultRig::~FaultRig()
{
    // The listener is cleared first so no simulator callback reaches a rig being destroyed. The
    // controller is reset before the tree is deleted, so any callback fired during deletion finds
    // it null.
    sim.simulator().set_listener (nullptr);
    controller.reset();
    db_tree_delete (adverts);
}

void FaultRig::advertise (const std::string& name, const std::string& hostName)
{
    // The advert's target is the host name with ".local" appended.
    db_tree_add_device (adverts, DB_BROWSE_TYPE_CONMON_DEVICE, 0, name.c_str(), (hostName + ".local").c_str(), nullptr);
}

void FaultRig::withdraw (const std::string& name)
{
    db_tree_remove_device (adverts, DB_BROWSE_TYPE_CONMON_DEVICE, 0, name.c_str());
}

void FaultRig::device_joined (const quensim::Device& d)
{
    // While DNS-SD is away, joins and leaves are not reported; dnssdBack catches up on them.
    if (d.advertise && ! dnssdAway)
        advertise (d.name, d.host);
}

void FaultRig::device_left (const quensim::Device& d)
{
    if (d.advertise && ! dnssdAway)
        withdraw (d.name);
}

void FaultRig::loseDnssd()
{
    dnssdAway = true;
    controller->handleDiscoveryService (false);
}

void FaultRig::dnssdBack()
{
    dnssdAway = false;
    controller->handleDiscoveryService (true);
    // Every advertising device is reported by its state now: online ones appear and the rest are
    // withdrawn, covering changes missed during the outage.
    for (const auto& d : sim.simulator().world().devices())
    {
        if (! d.advertise)
            continue;
        if (d.online)
            advertise (d.name, d.host);
        else
            withdraw (d.name);
    }
}

void FaultRig::step()
{
    // Ticking before and after the poll lets requests go out before the simulator answers, and the
    // answers be handled in the same step before the clock moves.
    controller->tick();
    sim.poll();
    controller->tick();

    // A drop is recorded only once the link has been up, so being unconnected during start-up does
    // not count.
    if (controller->controlServerConnected())
        controlLinkUp = true;
    else if (controlLinkUp)
        controlLinkDropped = true;

    host.advanceMs (stepMs);
}

void FaultRig::run (int64_t ms)
{
    // Time is counted in whole steps, so a duration that is not a multiple of stepMs rounds up: 12
    // ms gives steps at t = 0, 5 and 10.
    for (int64_t t = 0; t < ms; t += stepMs)
        step();
}

bool FaultRig::runUntil (const std::function<bool()>& done, int64_t ms)
{
    for (int64_t t = 0; t < ms; t += stepMs)
    {
        // done is checked before every step and once more after the last one, so nothing runs if
        // it already holds.
        if (done())
            return true;
        step();
    }
    return done();
}

bool FaultRig::settle (int64_t ms)
{
    return runUntil (
        [this]
        {
            // Settled means start-up is over, no request is in flight or waiting, and the table
            // agrees with the simulator.
            return controller->startupPhase() == Controller::StartupPhase::finished
                   && controller->pendingRequests().inFlight() == nullptr
                   && controller->pendingRequests().waiting() == 0 && differences().empty();
        },
        ms);
}

void FaultRig::apply (const std::string& eventJson)
{
    // A copy of the scenario whose timeline holds only this event, at time 0, goes through the
    // scenario loader, so the event is read exactly as a scenario file would be.
    nlohmann::json s = scenarioJson;
    nlohmann::json event = nlohmann::json::parse (eventJson);
    event["at_ms"] = 0;
    s["timeline"] = nlohmann::json::array ({ event });
    const quensim::Scenario parsed = quensim::load_scenario_text (s.dump());
    // Stops this call if the loader did not yield exactly one event, so timeline[0] is never read
    // out of range.
    ASSERT_EQ (parsed.timeline.size(), 1u);
    sim.simulator().apply (parsed.timeline[0]);
}

const DeviceEntry* FaultRig::device (const char* name) const
{
    return controller->devices().find (name);
}

int FaultRig::indexOf (const char* name) const
{
    const DeviceEntry* e = device (name);
    // An absent device gives -1.
    return e != nullptr ? e->index : -1;
}

std::vector<std::string> FaultRig::differences()
{
    // The table's JSON is converted to nlohmann::json so it compares against the simulator's state
    // dump.
    return tableDifferences (nlohmann::json (devicesJson (controller->devices())), sim.simulator().state());
}

std::vector<std::string> tableDifferences (const nlohmann::json& table, const nlohmann::json& simulatorState)
{
    std::vector<std::string> out;
    const nlohmann::json& devices = simulatorState.at ("devices");

    for (const auto& d : devices)
    {
        const std::string name = d.at ("name").get<std::string>();
        // Every matching row is counted and the last one is kept. More than one row is reported
        // with its count, and that last row is still compared.
        int found = 0;
        const nlohmann::json* row = nullptr;
        for (const auto& r : table)
            if (sameName (r.at ("name"), d.at ("name")))
            {
                ++found;
                row = &r;
            }
        if (found > 1)
            out.push_back (name + ": " + std::to_string (found) + " rows");
        if (row == nullptr)
        {
            // A device that left before the table could see it has no row.
            if (d.at ("online").get<bool>())
                out.push_back (name + ": no row");
            continue;
        }
        // Every simulator key except name must be present in the row with an equal value; keys
        // only the row has are not checked.
        for (const auto& [key, value] : d.items())
            if (key != "name" && (! row->contains (key) || row->at (key) != value))
                out.push_back (name + ": " + key + " is " + (row->contains (key) ? row->at (key).dump() : "missing")
                               + ", the simulator has " + value.dump());
    }

    // Second pass: rows whose name matches no simulator device.
    for (const auto& r : table)
    {
        bool known = false;
        for (const auto& d : devices)
            known = known || sameName (r.at ("name"), d.at ("name"));
        if (! known)
            out.push_back (r.at ("name").get<std::string>() + ": a row for a device the simulator does not have");
    }
    return out;
}
