// The devices of the simulated network and the clock leader among them.
#pragma once

#include "scenario.h"

#include <vector>

namespace quensim {

class World
{
public:
	explicit World(Scenario scenario);

	Scenario & scenario() { return scenario_; }
	std::vector<Device> & devices() { return scenario_.devices; }
	// By name, ASCII case-insensitive; nullptr when there is none.
	Device * find(const std::string & name);
	Device * find_by_id(const Id8 & device_id);

	// Picks the clock leader: the first online device that is a preferred
	// leader, else the scenario's leader while it is online, else the first
	// online device. Every online device follows it. Returns the devices
	// whose leader changed.
	std::vector<Device *> elect();
	const Device * leader() const { return leader_; }

private:
	Scenario scenario_;
	const Device * leader_ = nullptr;
};

}  // namespace quensim
