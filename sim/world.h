// The devices of the simulated network and the clock leaders among them.
#pragma once

#include "scenario.h"

#include <map>
#include <string>
#include <vector>

namespace quensim {

class World
{
  public:
	explicit World(Scenario scenario);
	World(const World &) = delete; // leaders_ points into its own devices
	World &operator=(const World &) = delete;

	Scenario &scenario() { return scenario_; }
	const Scenario &scenario() const { return scenario_; }
	std::vector<Device> &devices() { return scenario_.devices; }
	const std::vector<Device> &devices() const { return scenario_.devices; }
	// By name, ASCII case-insensitive; nullptr when there is none.
	Device *find(const std::string &name);
	Device *find_by_id(const Id8 &device_id);

	// Elects one clock leader in each clock domain: the domain's first online
	// device that is a preferred leader, else the scenario's leader while it
	// is online and in that domain, else the domain's first online device.
	// "First" is by the order of the scenario's device list, so with several
	// preferred leaders the result depends only on which are switched on,
	// never on the order they were switched on in. Every online device
	// follows the leader of its domain. Returns the devices whose leader
	// changed.
	std::vector<Device *> elect();
	// The leader of a domain; nullptr when no device of it is online.
	const Device *leader_of(const std::string &domain) const;
	// What a device's clocking status says of it: "leader" (it follows its
	// own clock), "follower", or "offline".
	static const char *role(const Device &device);

  private:
	Scenario scenario_;
	std::map<std::string, const Device *> leaders_; // by clock domain
};

} // namespace quensim
