// DNS-SD adverts of the simulated devices: each online device publishes a
// conmon service ("_netaudio-cmc._udp") and a media service
// ("_netaudio-arc._udp") on a host name of its own, with that host's address
// record, as one entry group of the avahi daemon. All groups go through one
// client connection, so that hundreds of devices cost one connection to the
// system bus (which allows 256 per user) and no process of their own.
//
// The daemon may restart: the client then waits for it and publishes every
// device still advertised again once it is back, as a device's own
// responder would.
#pragma once

#include "scenario.h"
#include "simulator.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/thread-watch.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quensim {

class Advertiser : public DeviceListener
{
  public:
	// Called from the simulator's thread and, for what the daemon reports
	// later, from the client's own thread.
	using Log = std::function<void(const std::string &)>;

	explicit Advertiser(Log log);
	~Advertiser() override;
	Advertiser(const Advertiser &) = delete;
	Advertiser &operator=(const Advertiser &) = delete;

	// Publishes a device's two services and its host's address; false when
	// the daemon cannot be reached or refused them (the reason is logged).
	bool publish(const Device &device);
	void withdraw(const Device &device);

	void device_joined(const Device &device) override { publish(device); }
	void device_left(const Device &device) override { withdraw(device); }

  private:
	// A device that is advertised; group is nullptr while the daemon is away.
	struct Group
	{
		Advertiser *owner = nullptr;
		std::string name;
		const Device *device = nullptr; // the simulator's, which outlives this
		AvahiEntryGroup *group = nullptr;
	};

	// With the client's lock held: publishes g's device through client.
	bool commit(AvahiClient *client, Group &g);
	bool fill(Group &g, const Device &d);
	static void on_group(AvahiEntryGroup *group, AvahiEntryGroupState state, void *context);
	static void on_client(AvahiClient *client, AvahiClientState state, void *context);

	Log log_;
	AvahiThreadedPoll *poll_ = nullptr;
	AvahiClient *client_ = nullptr;
	std::map<std::string, std::unique_ptr<Group>> groups_; // by device name
	bool daemon_lost_ = false;
};

} // namespace quensim
