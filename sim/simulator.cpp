/*
 * Runs a scenario over time: it owns the world built from the scenario and the two simulated
 * services, routes incoming datagrams to one of them, and carries out timeline events. start
 * launches the ConMon service and schedules every timeline event on the host's timer. Pauses and
 * absences share a per-service outage counter, so only the end of the latest outage takes effect.
 * Running floods sit in one list that a single chain of passes, guarded by its own counter, walks.
 */
#include "simulator.h"

#include "conmon/messages/conmon_status_body.h"

#include <algorithm>

namespace quensim {

using nlohmann::json;

namespace {

// A flood's changes that fall due between two passes go out together: at
// most this many passes a second, however fast the flood.
const uint64_t kFloodTickMs = 10;

// Index into outage_: 0 for ConMon, 1 for any other service.
int service_index(Service s)
{
	return s == Service::Conmon ? 0 : 1;
}

const char *service_name(Service s)
{
	return s == Service::Conmon ? "conmon" : "manager";
}

} // namespace

Simulator::Simulator(Host &host, Scenario scenario, Recorder *recorder)
	: host_(host), world_(std::move(scenario)), conmon_(host, world_, recorder), manager_(host, world_, recorder)
{}

void Simulator::start()
{
	conmon_.start();
	for (const auto &ev : world_.scenario().timeline)
	{
		// Each callback holds its own copy of the event, so it does not depend on the scenario's
		// timeline staying in place.
		const TimelineEvent event = ev;
		host_.after(ev.at_ms, [this, event]() { apply(event); });
	}
}

void Simulator::receive(Service service, const Peer &from, const uint8_t *data, size_t len)
{
	if (service == Service::Conmon)
		conmon_.receive(from, data, len);
	else
		manager_.receive(from, data, len);
}

void Simulator::set_paused(Service service, bool paused)
{
	if (service == Service::Conmon)
		conmon_.set_paused(paused);
	else
		manager_.set_paused(paused);
}

void Simulator::forget_clients(Service service)
{
	if (service == Service::Conmon)
		conmon_.forget_clients();
	else
		manager_.forget_clients();
}

void Simulator::apply(const TimelineEvent &ev)
{
	// Any service name but "manager" means ConMon.
	const Service service = ev.service == "manager" ? Service::Manager : Service::Conmon;
	const bool on_service =
		ev.action == "pause" || ev.action == "vanish" || ev.action == "restart" || ev.action == "malformed";
	host_.log(
		"timeline: " + ev.action + (ev.device.empty() ? "" : " " + ev.device) + (on_service ? " " + ev.service : ""));
	if (ev.action == "set")
	{
		set_device(ev);
	}
	else if (ev.action == "leave" || ev.action == "join")
	{
		Device *d = world_.find(ev.device);
		// An unknown device, or one already in the requested state, is ignored, so a repeated join
		// or leave notifies nobody.
		if (!d || d->online == (ev.action == "join"))
			return;
		d->online = ev.action == "join";
		if (d->online)
		{
			if (listener_)
				listener_->device_joined(*d);
			conmon_.device_online(*d);
		}
		else
		{
			if (listener_)
				listener_->device_left(*d);
			conmon_.device_offline(*d);
		}
	}
	else if (ev.action == "pause")
	{
		const int si = service_index(service);
		// Bumping the counter makes this pause the latest outage; a zero duration schedules no
		// resume, so the service stays paused until a later vanish or restart brings it back.
		const uint32_t outage = ++outage_[si];
		set_paused(service, true);
		if (ev.duration_ms)
		{
			host_.after(ev.duration_ms, [this, service, si, outage]() {
				if (outage != outage_[si])
					return; // a later outage has taken over
				host_.log(std::string("timeline: ") + service_name(service) + " answers again");
				set_paused(service, false);
			});
		}
	}
	else if (ev.action == "vanish" || ev.action == "restart")
	{
		go_away(service, ev.duration_ms, ev.action == "restart");
	}
	else if (ev.action == "malformed")
	{
		malformed_burst(service, ev.malformed, ev.bytes, ev.count);
	}
	else if (ev.action == "flood")
	{
		start_flood(ev);
	}
	else if (ev.action == "manager_status")
	{
		manager_.set_status(ev.manager_status);
	}
	else if (ev.action == "manager_options")
	{
		manager_.set_options(ev.manager_interfaces);
	}
	else if (ev.action == "device_name")
	{
		conmon_.set_device_name(ev.text);
	}
	else if (ev.action == "dns_domain")
	{
		conmon_.set_dns_domain(ev.text);
	}
	else if (ev.action == "networks")
	{
		conmon_.set_networks(ev.network_interfaces, ev.network_indexes);
	}
}

void Simulator::set_device(const TimelineEvent &ev)
{
	Device *d = world_.find(ev.device);
	if (!d)
		return;
	// Only fields marked present are applied, and only real changes send anything.
	if (ev.has_answer)
	{
		d->answer = ev.answer;
		d->answer_status = ev.answer_status;
	}
	if (ev.has_rate && ev.sample_rate != d->sample_rate)
	{
		d->sample_rate = ev.sample_rate;
		conmon_.emit_status(*d, SRATE_STATUS);
	}
	bool clocking = false;
	if (ev.has_sync && ev.sync_to_external != d->sync_to_external)
	{
		d->sync_to_external = ev.sync_to_external;
		clocking = true;
	}
	if (ev.has_ext_state && ev.external_sync_state != d->external_sync_state)
	{
		d->external_sync_state = ev.external_sync_state;
		clocking = true;
	}
	bool elect = false;
	if (ev.has_preferred && ev.preferred != d->preferred)
	{
		d->preferred = ev.preferred;
		elect = true;
	}
	if (ev.has_domain && ev.clock_domain != d->clock_domain)
	{
		d->clock_domain = ev.clock_domain;
		elect = true;
	}
	// A changed preference or domain reruns the clock election through clocking_changed instead of
	// the plain clocking status; otherwise a sync or external-state change sends only the clocking
	// status.
	if (elect)
		conmon_.clocking_changed(*d);
	else if (clocking)
		conmon_.emit_status(*d, CLOCKING_STATUS);
}

void Simulator::go_away(Service service, uint32_t duration_ms, bool restart)
{
	const int si = service_index(service);
	// Ends any pause or absence still running: only the latest one counts.
	const uint32_t outage = ++outage_[si];
	// The host side is closed and the clients forgotten before any return is scheduled, so the
	// service comes back with no clients.
	host_.set_open(service, false);
	forget_clients(service);
	auto back = [this, service, si, outage]() {
		if (outage != outage_[si])
			return;
		host_.log(std::string("timeline: ") + service_name(service) + " back");
		host_.set_open(service, true);
		set_paused(service, false);
	};
	// restart with 0 ms comes back at once, restart or vanish with 2000 ms comes back after 2000
	// ms, and vanish with 0 ms never comes back. Coming back also lifts any pause.
	if (restart && duration_ms == 0)
		back();
	else if (duration_ms)
		host_.after(duration_ms, back);
}

void Simulator::malformed_burst(
	Service service, const std::string &kind, const std::vector<uint8_t> &bytes, uint32_t count)
{
	std::vector<std::string> kinds;
	// Kinds for which the service builds an empty datagram are dropped; if none remain, nothing is
	// sent.
	if (kind == "mixed")
		kinds.assign(kMalformedKinds.begin(), kMalformedKinds.end());
	else
		kinds.push_back(kind);
	std::vector<std::vector<uint8_t>> forms;
	for (const auto &k : kinds)
	{
		forms.push_back(
			service == Service::Conmon ? conmon_.malformed_datagram(k, bytes) : manager_.malformed_datagram(k, bytes));
		if (forms.back().empty())
			forms.pop_back();
	}
	if (forms.empty())
		return;
	// Datagrams cycle through the forms: with 3 forms and count 7 they go out as forms 0, 1, 2, 0,
	// 1, 2, 0.
	for (uint32_t i = 0; i < count; i++)
	{
		if (service == Service::Conmon)
			conmon_.send_to_clients(forms[i % forms.size()]);
		else
			manager_.send_to_clients(forms[i % forms.size()]);
	}
}

void Simulator::start_flood(const TimelineEvent &ev)
{
	FloodRun run;
	// Names match case-insensitively. The run keeps pointers into world_.devices(), which stay
	// valid only while that container's elements do not move.
	for (auto &d : world_.devices())
	{
		const auto &names = ev.flood.devices;
		if (names.empty() ||
			std::any_of(names.begin(), names.end(), [&](const std::string &n) { return same_name(n, d.name); }))
			run.devices.push_back(&d);
	}
	if (run.devices.empty())
		return;
	run.per_second = ev.flood.per_second;
	run.rates = ev.flood.sample_rates;
	run.start_ms = host_.now_ms();
	run.duration_ms = ev.duration_ms;
	host_.log("flood: " + std::to_string(run.devices.size()) + " devices, " + std::to_string(run.per_second) +
		" changes a second each, for " + std::to_string(run.duration_ms) + " ms");
	floods_.push_back(run);
	// Bumping flood_tick_ retires any pass already scheduled, so one chain of passes serves every
	// running flood.
	flood_tick(++flood_tick_);
}

void Simulator::flood_tick(uint32_t tick)
{
	if (tick != flood_tick_)
		return; // a newer flood has started a pass of its own
	const uint64_t now = host_.now_ms();
	uint64_t next_due = UINT64_MAX;
	for (auto it = floods_.begin(); it != floods_.end();)
	{
		FloodRun &f = *it;
		const uint64_t n = f.devices.size();
		// Change number k falls due k / (per_second * n) seconds after the
		// start: every device in turn, each per_second times a second.
		auto due = [&f, n](uint64_t k) { return f.start_ms + k * 1000 / (uint64_t(f.per_second) * n); };
		while (due(f.next) <= now && due(f.next) - f.start_ms < f.duration_ms)
		{
			Device &d = *f.devices[f.next % n];
			f.next++;
			// An offline device still uses up its turn, so the other devices keep their timing.
			if (!d.online)
				continue;
			// A device whose rate is neither flood rate goes to the first one.
			d.sample_rate = d.sample_rate == f.rates[0] ? f.rates[1] : f.rates[0];
			conmon_.emit_status(d, SRATE_STATUS);
			flood_changes_++;
		}
		// A flood ends once its next change would fall at or after its duration; a zero duration
		// ends it on the first pass with no change.
		if (due(f.next) - f.start_ms >= f.duration_ms)
		{
			host_.log("flood over: " + std::to_string(f.next) + " changes");
			it = floods_.erase(it);
			continue;
		}
		next_due = std::min(next_due, due(f.next));
		++it;
	}
	if (floods_.empty())
		return;
	// The next pass waits for the earliest due change but at least kFloodTickMs, so changes of
	// very fast floods go out in batches.
	host_.after(std::max(kFloodTickMs, next_due - now), [this, tick]() { flood_tick(tick); });
}

json Simulator::state() const
{
	// Each device shows its current settings; its address is the first it lists, or empty when it
	// has none.
	json devices = json::array();
	for (const auto &d : world_.devices())
	{
		devices.push_back({
			{"name", d.name},
			{"host", d.host},
			{"model", d.model_name},
			{"address", d.addresses.empty() ? std::string() : ipv4_text(d.addresses[0])},
			{"clockSource", d.sync_to_external ? "external" : "network"},
			{"role", World::role(d)},
			{"preferredLeader", d.preferred},
			{"syncToExternal", d.sync_to_external},
			{"sampleRate", d.sample_rate},
			{"online", d.online},
		});
	}
	return json{{"devices", devices}, {"manager", manager_.describe()}};
}

} // namespace quensim
