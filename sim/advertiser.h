// DNS-SD adverts of the simulated devices: each online device publishes a
// conmon service ("_netaudio-cmc._udp") and a media service
// ("_netaudio-arc._udp") through the DNS-SD library, on a host name of its
// own whose address record an avahi-publish process keeps up.
#pragma once

#include "scenario.h"
#include "simulator.h"

#include "aud/aud_event_loop.h"

#include <dns_sd.h>
#include <sys/types.h>

#include <functional>
#include <list>
#include <string>

namespace quensim {

class Advertiser : public DeviceListener
{
public:
	using Log = std::function<void(const std::string &)>;

	Advertiser(aud_event_loop * loop, Log log);
	~Advertiser() override;
	Advertiser(const Advertiser &) = delete;
	Advertiser & operator=(const Advertiser &) = delete;

	// Publishes a device's two services and its host's address; false when
	// the DNS-SD library refused (the error is logged).
	bool publish(const Device & device);
	void withdraw(const Device & device);

	void device_joined(const Device & device) override { publish(device); }
	void device_left(const Device & device) override { withdraw(device); }

private:
	struct Registration
	{
		Advertiser * owner = nullptr;
		std::string device;
		std::string type;
		DNSServiceRef ref = nullptr;
		int fd = -1;
	};
	struct Address
	{
		std::string device;
		pid_t pid = -1;
	};

	bool register_service(const Device & d, const char * type, uint16_t port, const void * txt, uint16_t txt_len);
	void release(Registration & r);
	static void on_readable(aud_cause cause, aud_socket sock, aud_socket_kind kind, void * context);
	static void DNSSD_API on_registered(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType err,
		const char * name, const char * type, const char * domain, void * context);

	aud_event_loop * loop_;
	Log log_;
	std::list<Registration> registrations_;
	std::list<Address> addresses_;
};

}  // namespace quensim
