// The whole simulated network: the devices, both services and the scenario's
// timeline of events and faults.
#pragma once

#include "conmon_server.h"
#include "host.h"
#include "manager_server.h"
#include "record.h"
#include "world.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace quensim {

// Told when a device joins or leaves the network (the adverts follow).
class DeviceListener
{
  public:
	virtual ~DeviceListener() = default;
	virtual void device_joined(const Device &device) = 0;
	virtual void device_left(const Device &device) = 0;
};

class Simulator
{
  public:
	Simulator(Host &host, Scenario scenario, Recorder *recorder);
	Simulator(const Simulator &) = delete;
	Simulator &operator=(const Simulator &) = delete;

	// Starts both services and schedules the timeline.
	void start();
	void receive(Service service, const Peer &from, const uint8_t *data, size_t len);
	// Applies one timeline event now.
	void apply(const TimelineEvent &event);
	void set_listener(DeviceListener *listener) { listener_ = listener; }

	// What the simulator holds now, for tests that compare it with what the
	// application shows: every device ("name", "host", "model", "address",
	// "clockSource" "network"/"external", "role" "leader"/"follower"/"offline",
	// "preferredLeader", "syncToExternal", "sampleRate", "online") in the
	// scenario's order, and the manager ("status", "interfaces" with "name"
	// and "mac", "primary", "secondary": interface names or null).
	nlohmann::json state() const;

	// Status changes made by floods so far (each one status message to each
	// subscribed client).
	uint64_t flood_changes() const { return flood_changes_; }

	World &world() { return world_; }
	ConmonServer &conmon() { return conmon_; }
	ManagerServer &manager() { return manager_; }

  private:
	// A flood in progress: its changes, numbered over all its devices in
	// turn, are spread evenly over each second.
	struct FloodRun
	{
		std::vector<Device *> devices;
		uint32_t per_second = 0;
		std::array<uint32_t, 2> rates{};
		uint64_t start_ms = 0;
		uint64_t duration_ms = 0;
		uint64_t next = 0; // number of the next change
	};

	void set_paused(Service service, bool paused);
	void forget_clients(Service service);
	// Closes a service's port and forgets its clients; it comes back after
	// duration_ms (never when 0 and !restart).
	void go_away(Service service, uint32_t duration_ms, bool restart);
	void set_device(const TimelineEvent &event);
	void start_flood(const TimelineEvent &event);
	void flood_tick(uint32_t tick);
	void malformed_burst(Service service, const std::string &kind, const std::vector<uint8_t> &bytes, uint32_t count);

	Host &host_;
	World world_;
	ConmonServer conmon_;
	ManagerServer manager_;
	DeviceListener *listener_ = nullptr;
	uint32_t outage_[2] = {0, 0}; // per service: counts outages, so only the latest one ends it
	std::vector<FloodRun> floods_;
	uint32_t flood_tick_ = 0; // the pass that is scheduled; earlier ones are void
	uint64_t flood_changes_ = 0;
};

} // namespace quensim
