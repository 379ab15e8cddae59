// A stand-in for the local ConMon server, written from the wire layouts, and
// a fixture that runs a ConMon client against it on loopback with a test
// clock. Messages the fake server sends are put together byte by byte here,
// never with the message layer's own builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net_compat.h"

#include "aud/aud_sockets.h"
#include "aud/medianet_env.h"
#include "conmon/conmon_client.h"
#include "conmon/conmon_client_control.h"

namespace conmon_test {

using Bytes = std::vector<uint8_t>;

// --- the test clock ---

// Installs a clock that only moves when told (starts at a fixed time).
void clock_install();
void clock_uninstall();
void clock_advance(int32_t seconds, int32_t microseconds = 0);

// --- hand-made wire fields ---

// Local message fields are in the host's byte order (little-endian here);
// ConMon heads and bodies are big-endian.
void put16(Bytes &b, size_t at, uint16_t v);
void put32(Bytes &b, size_t at, uint32_t v);
void put_be16(Bytes &b, size_t at, uint16_t v);
void put_text(Bytes &b, size_t at, const std::string &text);
uint16_t get16(const Bytes &b, size_t at);
uint32_t get32(const Bytes &b, size_t at);
uint16_t get_be16(const Bytes &b, size_t at);

// A message of length bytes with its 10-byte head filled in.
Bytes head_only(uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status, size_t length = 10);

struct Instance
{
	uint8_t device[8];
	uint16_t process;
};

// A Connect response (status "Response") in the layout of version (0x1200 and
// up), with no interface records.
Bytes connect_response(uint16_t version, uint16_t seqnum, const std::string &device_name, const Instance &self,
	uint16_t server_flags = 0x0001, const std::string &dns_domain = "example.local");

// A 24-byte ConMon head and body, big-endian.
Bytes conmon_message(const Instance &source, const Bytes &body, uint16_t first_word = 0xFFFF);

// Channel Message event (opcode 0x0510) with the domain condition in byte 15.
Bytes channel_message(uint16_t channel_type, uint16_t source, uint8_t condition, const Bytes &conmon);
// Named Channel Message event (opcode 0x0511).
Bytes named_channel_message(uint16_t channel_type, uint16_t source, const std::string &sender, const Bytes &conmon);

struct SubscriptionRecord
{
	uint16_t channel_type;
	std::string name;
	bool has_instance;
	Instance instance;
	uint16_t status;
};

// A subscription list, version 0x1503 layout: a Subscribe response (opcode
// 0x0310, status 1) or a Subscriptions Changed event (0x0521, status 2).
Bytes subscription_list(uint16_t opcode, uint16_t seqnum, const std::vector<SubscriptionRecord> &records);

// --- the fake server ---

class FakeServer
{
  public:
	FakeServer();
	~FakeServer();
	uint16_t port() const { return port_; }
	// Waits up to timeout_ms for a datagram from the client.
	bool receive(Bytes &out, int timeout_ms = 500);
	// Throws away whatever the client has sent so far.
	void drain();
	void send(const Bytes &msg);
	// The server goes away (its port is closed) and comes back on the same port.
	void stop();
	void restart();

  private:
	test_net::socket_t fd_ = test_net::no_socket;
	uint16_t port_ = 0;
	bool have_peer_ = false;
	struct sockaddr_in peer_ = {};
};

// --- the client fixture ---

struct ClientHarness
{
	medianet_env *env = nullptr;
	conmon_client *client = nullptr;
	FakeServer server;

	std::vector<uint32_t> events; // flags of each event callback
	int connection_state_calls = 0;
	int networks_changed_calls = 0;
	int device_name_changed_calls = 0;
	int dns_changed_calls = 0;
	std::vector<std::vector<std::string>> subscription_changes; // names per callback

	explicit ClientHarness(uint16_t version = 0x1503);
	~ClientHarness();

	// Runs polling passes until no socket is ready (waiting up to wait_ms for
	// the first readiness: loopback delivery is immediate on an idle machine,
	// the wait covers a loaded one).
	void pump(int wait_ms = 200);
	// Pumps until the connection reaches state (up to timeout_ms); for
	// reactions to an ICMP port-unreachable, which may come late under load.
	bool pump_until_state(conmon_connection_state state, int timeout_ms = 3000);
	// Moves the test clock on in one-second steps, pumping after each and
	// throwing away keepalives etc. only when drop is set.
	void advance(int seconds);

	// auto-connect, answer the Connect and pump: the client is CONNECTED.
	void connect(const std::string &device_name = "this-pc", uint16_t server_flags = 0x0001);
	// Receives the next datagram the client sent (fails the test if none).
	Bytes expect_request(uint16_t opcode);

	// Writes the stack's log lines up to level into memory (no timestamps).
	void capture_log(uint32_t level);
	std::string log_text();

	Instance self{{1, 2, 3, 4, 5, 6, 7, 8}, 0x0102};

  private:
	FILE *log_stream_ = nullptr;
};

} // namespace conmon_test
