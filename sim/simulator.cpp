#include "simulator.h"

#include "conmon/messages/conmon_status_body.h"

namespace quensim {

Simulator::Simulator(Host & host, Scenario scenario, Recorder * recorder)
	: host_(host), world_(std::move(scenario)), conmon_(host, world_, recorder), manager_(host, world_, recorder)
{
}

void Simulator::start()
{
	conmon_.start();
	for (const auto & ev : world_.scenario().timeline) {
		const TimelineEvent event = ev;
		host_.after(ev.at_ms, [this, event]() { apply(event); });
	}
}

void Simulator::receive(Service service, const Peer & from, const uint8_t * data, size_t len)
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

void Simulator::apply(const TimelineEvent & ev)
{
	const Service service = ev.service == "manager" ? Service::Manager : Service::Conmon;
	const int si = service == Service::Conmon ? 0 : 1;
	host_.log("timeline: " + ev.action + (ev.device.empty() ? "" : " " + ev.device) +
		(ev.action == "pause" || ev.action == "vanish" || ev.action == "malformed" ? " " + ev.service : ""));
	if (ev.action == "set") {
		Device * d = world_.find(ev.device);
		if (!d)
			return;
		if (ev.has_answer) {
			d->answer = ev.answer;
			d->answer_status = ev.answer_status;
		}
		if (ev.has_rate && ev.sample_rate != d->sample_rate) {
			d->sample_rate = ev.sample_rate;
			conmon_.emit_status(*d, SRATE_STATUS);
		}
		bool clocking = false;
		if (ev.has_sync && ev.sync_to_external != d->sync_to_external) {
			d->sync_to_external = ev.sync_to_external;
			clocking = true;
		}
		if (ev.has_ext_state && ev.external_sync_state != d->external_sync_state) {
			d->external_sync_state = ev.external_sync_state;
			clocking = true;
		}
		if (ev.has_preferred && ev.preferred != d->preferred) {
			d->preferred = ev.preferred;
			conmon_.clocking_changed(*d);
		} else if (clocking) {
			conmon_.emit_status(*d, CLOCKING_STATUS);
		}
	} else if (ev.action == "leave" || ev.action == "join") {
		Device * d = world_.find(ev.device);
		if (!d || d->online == (ev.action == "join"))
			return;
		d->online = ev.action == "join";
		if (d->online) {
			if (listener_)
				listener_->device_joined(*d);
			conmon_.device_online(*d);
		} else {
			if (listener_)
				listener_->device_left(*d);
			conmon_.device_offline(*d);
		}
	} else if (ev.action == "pause" || ev.action == "vanish") {
		const uint32_t outage = ++outage_[si];
		const bool vanish = ev.action == "vanish";
		if (vanish) {
			host_.set_open(service, false);
			if (service == Service::Conmon)
				conmon_.forget_clients();
			else
				manager_.forget_clients();
		} else {
			set_paused(service, true);
		}
		if (ev.duration_ms) {
			host_.after(ev.duration_ms, [this, service, si, outage, vanish]() {
				if (outage != outage_[si])
					return;  // a later outage has taken over
				host_.log(std::string("timeline: ") + (service == Service::Conmon ? "conmon" : "manager") +
					(vanish ? " back" : " answers again"));
				if (vanish)
					host_.set_open(service, true);
				set_paused(service, false);
			});
		}
	} else if (ev.action == "malformed") {
		if (service == Service::Conmon)
			conmon_.send_malformed(ev.malformed, ev.bytes);
		else
			manager_.send_malformed(ev.malformed, ev.bytes);
	} else if (ev.action == "manager_status") {
		manager_.set_status(ev.manager_status);
	} else if (ev.action == "manager_options") {
		manager_.set_options(ev.manager_interfaces);
	} else if (ev.action == "device_name") {
		conmon_.set_device_name(ev.text);
	} else if (ev.action == "dns_domain") {
		conmon_.set_dns_domain(ev.text);
	} else if (ev.action == "networks") {
		conmon_.set_networks(ev.network_interfaces, ev.network_indexes);
	}
}

}  // namespace quensim
