#include "world.h"

namespace quensim {

World::World(Scenario scenario) : scenario_(std::move(scenario))
{
	elect();
}

Device * World::find(const std::string & name)
{
	for (auto & d : scenario_.devices)
		if (same_name(d.name, name))
			return &d;
	return nullptr;
}

Device * World::find_by_id(const Id8 & device_id)
{
	for (auto & d : scenario_.devices)
		if (d.device_id == device_id)
			return &d;
	return nullptr;
}

std::vector<Device *> World::elect()
{
	Device * leader = nullptr;
	for (auto & d : scenario_.devices) {
		if (d.online && d.preferred) {
			leader = &d;
			break;
		}
	}
	if (!leader) {
		Device * named = scenario_.leader.empty() ? nullptr : find(scenario_.leader);
		if (named && named->online)
			leader = named;
	}
	if (!leader) {
		for (auto & d : scenario_.devices) {
			if (d.online) {
				leader = &d;
				break;
			}
		}
	}
	leader_ = leader;
	std::vector<Device *> changed;
	if (!leader)
		return changed;
	for (auto & d : scenario_.devices) {
		if (d.online && d.leader_clock_id != leader->clock_id) {
			d.leader_clock_id = leader->clock_id;
			changed.push_back(&d);
		}
	}
	return changed;
}

}  // namespace quensim
