#include "advertiser.h"

#include "browse/db_txt_builder.h"
#include "browse/db_txt_keys.h"
#include "conmon/messages/conmon_vendor_id.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quensim {

namespace {

// "_netaudio-cmc._udp." without its final dot, as registrations take it.
std::string reg_type(const char * type)
{
	std::string t = type;
	if (!t.empty() && t.back() == '.')
		t.pop_back();
	return t;
}

struct Txt
{
	db_txt_builder * b = nullptr;
	Txt() { db_txt_builder_new(&b); }
	~Txt() { db_txt_builder_delete(b); }
};

}  // namespace

Advertiser::Advertiser(aud_event_loop * loop, Log log) : loop_(loop), log_(std::move(log)) {}

Advertiser::~Advertiser()
{
	for (auto & r : registrations_)
		release(r);
	for (auto & a : addresses_) {
		if (a.pid > 0) {
			kill(a.pid, SIGTERM);
			waitpid(a.pid, nullptr, 0);
		}
	}
}

void Advertiser::release(Registration & r)
{
	if (r.fd >= 0)
		aud_event_loop_watch_socket(loop_, r.fd, AUD_SOCKET_KIND_READ, nullptr, nullptr, AUD_WATCH_ANY);
	if (r.ref)
		DNSServiceRefDeallocate(r.ref);
	r.ref = nullptr;
	r.fd = -1;
}

void DNSSD_API Advertiser::on_registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType err,
	const char * name, const char * type, const char *, void * context)
{
	Registration * r = static_cast<Registration *>(context);
	if (err != kDNSServiceErr_NoError)
		r->owner->log_("advert of " + r->device + " (" + r->type + ") failed: DNS-SD error " + std::to_string(err));
	else if (std::string(name) != r->device)
		r->owner->log_("advert of " + r->device + " published as \"" + name + "\" (" + type + ")");
}

void Advertiser::on_readable(aud_cause cause, aud_socket, aud_socket_kind, void * context)
{
	Registration * r = static_cast<Registration *>(context);
	if (cause != AUD_CAUSE_FIRED || !r || !r->ref)
		return;
	DNSServiceErrorType err = DNSServiceProcessResult(r->ref);
	if (err != kDNSServiceErr_NoError) {
		r->owner->log_("DNS-SD connection for " + r->device + " failed: " + std::to_string(err));
		r->owner->release(*r);
	}
}

bool Advertiser::register_service(const Device & d, const char * type, uint16_t port, const void * txt,
	uint16_t txt_len)
{
	registrations_.push_back(Registration{this, d.name, reg_type(type), nullptr, -1});
	Registration & r = registrations_.back();
	const std::string host = d.host + ".local";
	DNSServiceErrorType err = DNSServiceRegister(&r.ref, 0, 0, d.name.c_str(), r.type.c_str(),
		DB_SERVICE_DOMAIN, host.c_str(), htons(port), txt_len, txt, on_registered, &r);
	if (err != kDNSServiceErr_NoError) {
		log_("DNSServiceRegister " + d.name + " (" + r.type + ") failed: " + std::to_string(err));
		r.ref = nullptr;
		registrations_.pop_back();
		return false;
	}
	r.fd = DNSServiceRefSockFD(r.ref);
	if (r.fd < 0 ||
		aud_event_loop_watch_socket(loop_, r.fd, AUD_SOCKET_KIND_READ, on_readable, &r, AUD_WATCH_ADD) != AUD_SUCCESS) {
		log_("cannot watch the DNS-SD socket of " + d.name);
		r.fd = -1;
	}
	return true;
}

bool Advertiser::publish(const Device & d)
{
	if (!d.advertise)
		return true;
	char number[32];
	Txt cmc;
	db_txt_builder_add(cmc.b, DB_TXT_KEY_CMCP_VERS, "1.2.0");
	db_txt_builder_add(cmc.b, DB_TXT_KEY_CMCP_MIN, "1.0.0");
	db_txt_builder_add(cmc.b, DB_TXT_KEY_SERVER_VERS, "4.2.1");
	db_txt_builder_add(cmc.b, DB_TXT_KEY_ID, hex_bytes(d.device_id.data(), 8).c_str());
	std::snprintf(number, sizeof number, "%u", d.process_id);
	db_txt_builder_add(cmc.b, DB_TXT_KEY_PROCESS, number);
	db_txt_builder_add_id8_hex(cmc.b, DB_TXT_KEY_VID, conmon_platform_vendor_id);
	db_txt_builder_add(cmc.b, DB_TXT_KEY_VBA, "0.0.0.0");
	db_txt_builder_add_id8_hex(cmc.b, DB_TXT_KEY_MF, d.manufacturer_id.data());
	db_txt_builder_add_id8_hex(cmc.b, DB_TXT_KEY_MODEL, d.model_id.data());
	std::snprintf(number, sizeof number, "%x", d.channels);
	db_txt_builder_add(cmc.b, DB_TXT_KEY_CHANNELS, number);

	Txt arc;
	db_txt_builder_add(arc.b, DB_TXT_KEY_ARCP_VERS, "2.8.1");
	db_txt_builder_add(arc.b, DB_TXT_KEY_ARCP_MIN, "2.0.0");
	db_txt_builder_add(arc.b, DB_TXT_KEY_ROUTER_VERS, "4.1.0");
	db_txt_builder_add(arc.b, DB_TXT_KEY_ROUTER_INFO, "quendariset-sim");
	db_txt_builder_add_id8_hex(arc.b, DB_TXT_KEY_MF, d.manufacturer_id.data());
	db_txt_builder_add_id8_hex(arc.b, DB_TXT_KEY_MODEL, d.model_id.data());

	bool ok = register_service(d, DB_SERVICE_CONMON_DEVICE, d.cmc_port, db_txt_builder_get_data(cmc.b),
		db_txt_builder_get_length(cmc.b));
	ok = register_service(d, DB_SERVICE_MEDIA_DEVICE, d.arc_port, db_txt_builder_get_data(arc.b),
		db_txt_builder_get_length(arc.b)) && ok;

	// Resolving a service also looks up its host's address, so the host name
	// needs an address record. The host name is checked to be a plain label
	// when the scenario is read, and no shell is involved.
	if (!d.addresses.empty()) {
		const std::string host = d.host + ".local";
		const std::string addr = ipv4_text(d.addresses[0]);
		const pid_t parent = getpid();
		pid_t pid = fork();
		if (pid == 0) {
			// The publisher ends with the simulator even when the simulator
			// is killed, and holds none of its descriptors (a test's lock
			// file among them).
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			if (getppid() != parent)
				_exit(0);
			int null = open("/dev/null", O_RDWR);
			if (null >= 0) {
				dup2(null, 0);
				dup2(null, 1);
				dup2(null, 2);
			}
			closefrom(3);
			execlp("avahi-publish", "avahi-publish", "-a", "-R", host.c_str(), addr.c_str(), (char *)nullptr);
			_exit(127);
		}
		if (pid < 0)
			log_("cannot start avahi-publish for " + host);
		else
			addresses_.push_back(Address{d.name, pid});
	}
	return ok;
}

void Advertiser::withdraw(const Device & d)
{
	for (auto it = registrations_.begin(); it != registrations_.end();) {
		if (it->device == d.name) {
			release(*it);
			it = registrations_.erase(it);
		} else {
			++it;
		}
	}
	for (auto it = addresses_.begin(); it != addresses_.end();) {
		if (it->device == d.name) {
			if (it->pid > 0) {
				kill(it->pid, SIGTERM);
				waitpid(it->pid, nullptr, 0);
			}
			it = addresses_.erase(it);
		} else {
			++it;
		}
	}
}

}  // namespace quensim
