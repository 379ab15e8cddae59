/*
 * Holds the scenario's devices and decides which device leads the clock in each clock domain. The
 * constructor elects once at the start. elect can be run again after devices go online or offline
 * or change their preference: it rebuilds leaders_ from scratch, rewrites each online device's
 * leader clock id and returns the devices whose id changed.
 */
#include "world.h"

namespace quensim {

World::World(Scenario scenario) : scenario_(std::move(scenario))
{
	// Electing here fills leaders_ and sets each online device's leader clock id before anything
	// reads them.
	elect();
}

Device *World::find(const std::string &name)
{
	for (auto &d : scenario_.devices)
		if (same_name(d.name, name))
			return &d;
	return nullptr;
}

Device *World::find_by_id(const Id8 &device_id)
{
	for (auto &d : scenario_.devices)
		if (d.device_id == device_id)
			return &d;
	return nullptr;
}

std::vector<Device *> World::elect()
{
	// emplace keeps the first device of each domain.
	std::map<std::string, Device *> first, preferred;
	for (auto &d : scenario_.devices)
	{
		if (!d.online)
			continue;
		// Offline devices never reach these maps, so a domain with no online device gets no leader
		// and leader_of returns nullptr for it.
		first.emplace(d.clock_domain, &d);
		if (d.preferred)
			preferred.emplace(d.clock_domain, &d);
	}
	const Device *named = scenario_.leader.empty() ? nullptr : find(scenario_.leader);
	leaders_.clear();
	for (const auto &entry : first)
	{
		const std::string &domain = entry.first;
		auto p = preferred.find(domain);
		if (p != preferred.end())
			leaders_[domain] = p->second;
		else if (named && named->online && named->clock_domain == domain)
			leaders_[domain] = named;
		else
			leaders_[domain] = entry.second;
	}
	std::vector<Device *> changed;
	for (auto &d : scenario_.devices)
	{
		if (!d.online)
			continue;
		// at() finds every domain here, because each online device's domain went into first and so
		// into leaders_.
		const Device *leader = leaders_.at(d.clock_domain);
		// Only a different id counts, so a second elect with nothing changed returns an empty
		// list.
		if (d.leader_clock_id != leader->clock_id)
		{
			d.leader_clock_id = leader->clock_id;
			changed.push_back(&d);
		}
	}
	return changed;
}

const Device *World::leader_of(const std::string &domain) const
{
	auto it = leaders_.find(domain);
	return it == leaders_.end() ? nullptr : it->second;
}

const char *World::role(const Device &d)
{
	if (!d.online)
		return "offline";
	// A device leads when its leader id is its own clock id, as elect makes it for the leader of
	// its domain.
	return d.clock_id == d.leader_clock_id ? "leader" : "follower";
}

} // namespace quensim
