// The whole simulated network: the devices, both services and the scenario's
// timeline of events and faults.
#pragma once

#include "conmon_server.h"
#include "host.h"
#include "manager_server.h"
#include "record.h"
#include "world.h"

namespace quensim {

// Told when a device joins or leaves the network (the adverts follow).
class DeviceListener
{
public:
	virtual ~DeviceListener() = default;
	virtual void device_joined(const Device & device) = 0;
	virtual void device_left(const Device & device) = 0;
};

class Simulator
{
public:
	Simulator(Host & host, Scenario scenario, Recorder * recorder);

	// Starts both services and schedules the timeline.
	void start();
	void receive(Service service, const Peer & from, const uint8_t * data, size_t len);
	// Applies one timeline event now.
	void apply(const TimelineEvent & event);
	void set_listener(DeviceListener * listener) { listener_ = listener; }

	World & world() { return world_; }
	ConmonServer & conmon() { return conmon_; }
	ManagerServer & manager() { return manager_; }

private:
	void set_paused(Service service, bool paused);

	Host & host_;
	World world_;
	ConmonServer conmon_;
	ManagerServer manager_;
	DeviceListener * listener_ = nullptr;
	uint32_t outage_[2] = {0, 0};  // per service: counts outages, so only the latest one ends it
};

}  // namespace quensim
