// A DNS-SD layer driven by the test, in place of the platform's: the browse
// layer above it is linked against this implementation of medianet_dnssd.h
// (the TXT look-ups stay the real ones). Operations register no socket; an
// operation with replies waiting is "readable": on every pass of the loop
// (a deferred call) its readable handler is called, as the loop's dispatch
// calls it for a socket that stays readable until it is read, and
// medianet_dnssd_process delivers the replies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browse/medianet_dnssd.h"

namespace scripted {

struct Service
{
	bool available = true;         // medianet_dnssd_available
	bool running = true;           // creating operations succeeds
	bool can_watch = true;         // medianet_dnssd_watch_service works (Linux) or is not supported (Windows)
	unsigned int browse_calls = 0; // medianet_dnssd_browse calls, failed ones included
};

// The state of the layer; reset() before each test.
Service &service();
void reset();

// Live operations (watches left out) and watches.
unsigned int live_operations();
unsigned int live_watches();

// Replies of the live browse for type (as the browse layer gives it, with
// its final dot); false when there is none.
bool appear(const std::string &type, const std::string &name, uint32_t if_index);
bool disappear(const std::string &type, const std::string &name, uint32_t if_index);
bool all_for_now(const std::string &type);

// Answers the live resolve of name with a host, a port (host order) and TXT
// entries; false when there is none.
bool resolved(const std::string &name, const std::string &host, uint16_t port, const std::vector<std::string> &txt);

// The service goes away: creating operations fails from now on, and every
// live operation gets dns_error, as a reply (Linux) or as a failing
// medianet_dnssd_process (Windows).
void go_away(int32_t dns_error, bool through_process);

// The service comes back; with watch_says, the watches are told (Linux).
void come_back(bool watch_says);

} // namespace scripted
