// DNS-SD adverts of the simulated devices: each online device publishes a
// conmon service ("_netaudio-cmc._udp") and a media service
// ("_netaudio-arc._udp") on a host name of its own, with that host's address
// record, as one entry group of the avahi daemon. All groups go through one
// client connection, so that hundreds of devices cost one connection to the
// system bus (which allows 256 per user) and no process of their own.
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
	Advertiser & operator=(const Advertiser &) = delete;

	// Publishes a device's two services and its host's address; false when
	// the daemon cannot be reached or refused them (the reason is logged).
	bool publish(const Device & device);
	void withdraw(const Device & device);

	void device_joined(const Device & device) override { publish(device); }
	void device_left(const Device & device) override { withdraw(device); }

private:
	struct Group
	{
		Advertiser * owner = nullptr;
		std::string device;
		AvahiEntryGroup * group = nullptr;
	};

	bool fill(Group & g, const Device & d);
	static void on_group(AvahiEntryGroup * group, AvahiEntryGroupState state, void * context);

	Log log_;
	AvahiThreadedPoll * poll_ = nullptr;
	AvahiClient * client_ = nullptr;
	std::map<std::string, std::unique_ptr<Group>> groups_;  // by device name
};

}  // namespace quensim
