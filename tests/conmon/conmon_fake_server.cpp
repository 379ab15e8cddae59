/*
 * Test support for the ConMon client tests: a controllable clock, helpers that write and read wire
 * fields and build whole server messages, a loopback UDP server, and a harness that owns the
 * client. clock_install swaps the library's time source for a variable that moves only through
 * clock_advance, so the client's timers move only when a test moves them. FakeServer learns the
 * client's address from the last datagram it received and can send only after that. ClientHarness
 * builds the environment and client pointed at the server's port, stores itself as the client
 * context so its callbacks can count into it, and drives everything through pump, advance and
 * connect.
 */
#include "conmon_fake_server.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "aud/aud_log.h"
#include "aud/aud_time.h"

namespace conmon_test {

// --- clock ---

static aud_time g_now = {1700000000, 0};

static void test_now(aud_time *out)
{
	*out = g_now;
}

void clock_install()
{
	// Every install starts from the same instant, so a harness does not inherit time advanced by
	// an earlier test.
	g_now = {1700000000, 0};
	aud_time_set_source(test_now);
}

void clock_uninstall()
{
	aud_time_set_source(nullptr);
}

void clock_advance(int32_t seconds, int32_t microseconds)
{
	aud_time d = {seconds, microseconds};
	// Adds in place to the shared time; the client sees the new time only when it next asks for
	// it, for example during a pump.
	aud_time_add(&g_now, &g_now, &d);
}

// --- wire fields ---

void put16(Bytes &b, size_t at, uint16_t v)
{
	// Little-endian, low byte first: 0x1503 becomes 03 15. b.at throws std::out_of_range when the
	// field would run past the buffer, so a builder that writes beyond its length fails instead of
	// growing the message.
	b.at(at) = (uint8_t)(v & 0xFF);
	b.at(at + 1) = (uint8_t)(v >> 8);
}

void put32(Bytes &b, size_t at, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b.at(at + i) = (uint8_t)(v >> (8 * i));
}

// Big-endian, used for the fields of the carried ConMon message, while the local message head uses
// little-endian.
void put_be16(Bytes &b, size_t at, uint16_t v)
{
	b.at(at) = (uint8_t)(v >> 8);
	b.at(at + 1) = (uint8_t)(v & 0xFF);
}

void put_text(Bytes &b, size_t at, const std::string &text)
{
	for (size_t i = 0; i < text.size(); i++)
		b.at(at + i) = (uint8_t)text[i];
}

uint16_t get16(const Bytes &b, size_t at)
{
	return (uint16_t)(b.at(at) | (b.at(at + 1) << 8));
}

uint32_t get32(const Bytes &b, size_t at)
{
	return (uint32_t)b.at(at) | ((uint32_t)b.at(at + 1) << 8) | ((uint32_t)b.at(at + 2) << 16) |
		((uint32_t)b.at(at + 3) << 24);
}

uint16_t get_be16(const Bytes &b, size_t at)
{
	return (uint16_t)((b.at(at) << 8) | b.at(at + 1));
}

Bytes head_only(uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t status, size_t length)
{
	// Head layout: version at 0, total length at 2, seqnum at 4, opcode at 6, status at 8. The
	// same length sizes the buffer and fills the length field, so a later put16 at offset 2 makes
	// the two disagree on purpose; head_only(0x1503, 0, 0x0501, 2, 42) gives 42 bytes, all zero
	// after byte 9.
	Bytes b(length, 0);
	put16(b, 0, version);
	put16(b, 2, (uint16_t)length);
	put16(b, 4, seqnum);
	put16(b, 6, opcode);
	put16(b, 8, status);
	return b;
}

Bytes connect_response(uint16_t version, uint16_t seqnum, const std::string &device_name, const Instance &self,
	uint16_t server_flags, const std::string &dns_domain)
{
	Bytes b = head_only(version, seqnum, 0x0100, 1, 324);
	put16(b, 10, server_flags);
	put_text(b, 12, device_name);
	put_text(b, 44, dns_domain);
	std::memcpy(&b[300], self.device, 8);
	put16(b, 308, self.process);
	// Zero records of size 36 starting at 324 make count * size + offset equal the 324-byte
	// length; writing a count of 3 at offset 310 breaks that relation.
	put16(b, 310, 0);   // no interface records
	put16(b, 312, 36);  // record size
	put16(b, 314, 324); // records would start here
	put32(b, 316, 0x11111111);
	put32(b, 320, 0x22222222);
	return b;
}

Bytes conmon_message(const Instance &source, const Bytes &body, uint16_t first_word)
{
	// A 24-byte carried head precedes the body, and the length at offset 2 counts the head: an
	// 8-byte body gives 32.
	Bytes b(24 + body.size(), 0);
	put_be16(b, 0, first_word);
	put_be16(b, 2, (uint16_t)(24 + body.size()));
	put_be16(b, 4, 0x0042);
	put_be16(b, 6, source.process);
	std::memcpy(&b[8], source.device, 8);
	const uint8_t vendor[8] = {0x41, 0x75, 0x64, 0x69, 0x6E, 0x61, 0x74, 0x65};
	std::memcpy(&b[16], vendor, 8);
	std::copy(body.begin(), body.end(), b.begin() + 24);
	return b;
}

Bytes channel_message(uint16_t channel_type, uint16_t source, uint8_t condition, const Bytes &conmon)
{
	// Channel type at 10, source at 12, condition in byte 15, carried message from 16; the carried
	// length therefore sits at 16 + 2.
	Bytes b = head_only(0x1503, 0, 0x0510, 2, 16 + conmon.size());
	put16(b, 10, channel_type);
	put16(b, 12, source);
	b[15] = condition;
	std::copy(conmon.begin(), conmon.end(), b.begin() + 16);
	return b;
}

Bytes named_channel_message(uint16_t channel_type, uint16_t source, const std::string &sender, const Bytes &conmon)
{
	// The sender name gets bytes 16 to 47 and the carried message starts at 48.
	Bytes b = head_only(0x1503, 0, 0x0511, 2, 48 + conmon.size());
	put16(b, 10, channel_type);
	put16(b, 12, source);
	put_text(b, 16, sender);
	std::copy(conmon.begin(), conmon.end(), b.begin() + 48);
	return b;
}

Bytes subscription_list(uint16_t opcode, uint16_t seqnum, const std::vector<SubscriptionRecord> &records)
{
	// Status 1 for an answer to Subscribe (0x0310), 2 otherwise; two records give 16 + 2 * 72 =
	// 160 bytes.
	uint16_t status = opcode == 0x0310 ? 1 : 2;
	Bytes b = head_only(0x1503, seqnum, opcode, status, 16 + 72 * records.size());
	put16(b, 10, (uint16_t)records.size());
	put16(b, 12, 1); // receive subscriptions
	for (size_t i = 0; i < records.size(); i++)
	{
		size_t r = 16 + 72 * i;
		const SubscriptionRecord &s = records[i];
		// Record layout: instance flag at 0, channel type at 2, name from 4, device id at 36,
		// process at 44, status at 46.
		b[r] = s.has_instance ? 0x01 : 0x00;
		put16(b, r + 2, s.channel_type);
		put_text(b, r + 4, s.name);
		if (s.has_instance)
		{
			std::memcpy(&b[r + 36], s.instance.device, 8);
			put16(b, r + 44, s.instance.process);
		}
		put16(b, r + 46, s.status);
	}
	return b;
}

// --- server ---

FakeServer::FakeServer()
{
	restart();
	port_ = 0;
	// Reading back the bound port lets the harness point the client at it and lets restart() bind
	// that same port again after stop().
	port_ = test_net::local_port(fd_);
}

FakeServer::~FakeServer()
{
	stop();
}

void FakeServer::restart()
{
	// A no-op while the socket is open, so a new socket is made only after stop().
	if (fd_ != test_net::no_socket)
		return;
	fd_ = test_net::udp_socket();
	if (fd_ == test_net::no_socket)
		throw std::runtime_error("socket");
	test_net::set_option(fd_, SOL_SOCKET, SO_REUSEADDR, 1);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(port_);
	if (bind(fd_, (sockaddr *)&a, sizeof a) != 0)
		throw std::runtime_error("bind");
}

void FakeServer::stop()
{
	if (fd_ != test_net::no_socket)
		test_net::close_socket(fd_);
	fd_ = test_net::no_socket;
}

bool FakeServer::receive(Bytes &out, int timeout_ms)
{
	if (fd_ == test_net::no_socket || !test_net::wait_readable(fd_, timeout_ms))
		return false;
	uint8_t buf[8192];
	sockaddr_in from = {};
	long n = test_net::receive_from(fd_, buf, sizeof buf, &from);
	if (n < 0)
		return false;
	// Replies go to whoever sent last, which is how send finds the client.
	peer_ = from;
	have_peer_ = true;
	out.assign(buf, buf + n);
	return true;
}

void FakeServer::drain()
{
	Bytes ignored;
	// A zero timeout reads only datagrams already waiting.
	while (receive(ignored, 0))
	{}
}

void FakeServer::send(const Bytes &msg)
{
	// Sending before anything was received throws, so the client must speak first; connect waits
	// for its Connect request.
	if (fd_ == test_net::no_socket || !have_peer_)
		throw std::runtime_error("fake server: no client to send to");
	test_net::send_to(fd_, msg.data(), msg.size(), &peer_);
}

// --- fixture ---

ClientHarness::ClientHarness(uint16_t version)
{
	clock_install();
	medianet_env_config *ec = medianet_env_config_new();
	if (medianet_env_new(ec, &env) != AUD_SUCCESS)
		throw std::runtime_error("medianet_env_new");
	medianet_env_config_delete(ec);

	conmon_client_config *config = conmon_client_config_new("Quendariset");
	conmon_client_config_set_server_port(config, server.port());
	conmon_client_config_set_protocol_version(config, version);
	aud_error err = conmon_client_new(env, config, &client);
	conmon_client_config_delete(config);
	if (err != AUD_SUCCESS)
		throw std::runtime_error("conmon_client_new");

	// Captureless lambdas convert to C callbacks, and the context is their only way back to this
	// harness.
	conmon_client_set_context(client, this);
	conmon_client_set_event_callback(client, [](const conmon_client_event *e) {
		auto *h = static_cast<ClientHarness *>(conmon_client_get_context(conmon_client_event_get_client(e)));
		h->events.push_back(conmon_client_event_get_flags(e));
	});
	conmon_client_set_connection_state_callback(client,
		[](conmon_client *c) { static_cast<ClientHarness *>(conmon_client_get_context(c))->connection_state_calls++; });
	conmon_client_set_networks_changed_callback(client,
		[](conmon_client *c) { static_cast<ClientHarness *>(conmon_client_get_context(c))->networks_changed_calls++; });
	conmon_client_set_medianet_device_name_changed_callback(client, [](conmon_client *c) {
		static_cast<ClientHarness *>(conmon_client_get_context(c))->device_name_changed_calls++;
	});
	conmon_client_set_dns_domain_name_changed_callback(client,
		[](conmon_client *c) { static_cast<ClientHarness *>(conmon_client_get_context(c))->dns_changed_calls++; });
	conmon_client_set_subscriptions_changed_callback(
		client, [](conmon_client *c, unsigned int count, const conmon_subscription *const *subs) {
			std::vector<std::string> names;
			for (unsigned int i = 0; i < count; i++)
				names.push_back(subs[i]->device_name);
			static_cast<ClientHarness *>(conmon_client_get_context(c))->subscription_changes.push_back(names);
		});
}

ClientHarness::~ClientHarness()
{
	if (client)
		conmon_client_delete(client);
	medianet_env_delete(env);
	clock_uninstall();
	if (log_stream_)
		fclose(log_stream_);
}

void ClientHarness::capture_log(uint32_t level)
{
	aud_logger *logger = medianet_env_get_logger(env);
	// One temporary file is made on the first call and reused; both log streams go to it.
	if (!log_stream_)
		log_stream_ = tmpfile();
	aud_logger_set_streams(logger, log_stream_, log_stream_);
	aud_logger_set_timestamp(logger, AUD_LOG_DEST_STDOUT, false);
	aud_logger_set_gate_level(logger, level);
	aud_logger_set_level(logger, AUD_LOG_DEST_STDOUT, level);
}

std::string ClientHarness::log_text()
{
	if (!log_stream_)
		return "";
	fflush(log_stream_);
	std::string text;
	// Reads from the start, then seeks to the end so later log lines are appended after the text
	// already read.
	rewind(log_stream_);
	char chunk[4096];
	size_t n;
	while ((n = fread(chunk, 1, sizeof chunk, log_stream_)) > 0)
		text.append(chunk, n);
	fseek(log_stream_, 0, SEEK_END);
	return text;
}

void ClientHarness::pump(int wait_ms)
{
	aud_sockets *sockets = medianet_env_get_sockets(env);
	static aud_socket_set set;
	// At most 100 passes; the loop stops at the first pass where nothing was ready.
	for (int pass = 0; pass < 100; pass++)
	{
		aud_socket_set_clear(&set);
		aud_sockets_fill(sockets, &set, nullptr);
		int ready = 0;
		if (set.count)
		{
			// Only the first pass waits: pump(5) waits up to 5000 microseconds, later passes only
			// poll.
			aud_time t = {0, pass == 0 ? wait_ms * 1000 : 0};
			aud_socket_set_select(&set, &t, &ready);
		}
		aud_sockets_process(sockets, &set);
		if (ready <= 0)
			break;
	}
}

bool ClientHarness::pump_until_state(conmon_connection_state state, int timeout_ms)
{
	// Checks in 10 ms steps, so 1000 ms allows up to 100 pumps; the last check catches a state
	// reached on the final pump.
	for (int waited = 0; waited < timeout_ms; waited += 10)
	{
		if (conmon_client_get_connection_state(client) == state)
			return true;
		pump(10);
	}
	return conmon_client_get_connection_state(client) == state;
}

void ClientHarness::advance(int seconds)
{
	// One second at a time with a pump after each, so the client gets to act at every second
	// rather than seeing only the final time.
	for (int i = 0; i < seconds; i++)
	{
		clock_advance(1);
		pump(5);
	}
}

void ClientHarness::connect(const std::string &device_name, uint16_t server_flags)
{
	if (conmon_client_auto_connect(client) != AUD_SUCCESS)
		throw std::runtime_error("auto_connect");
	Bytes req;
	// Only a Connect request (opcode 0x0100 at offset 6) is accepted, and the response echoes its
	// version and seqnum.
	if (!server.receive(req) || req.size() < 10 || get16(req, 6) != 0x0100)
		throw std::runtime_error("no Connect request");
	server.send(connect_response(get16(req, 0), get16(req, 4), device_name, self, server_flags));
	pump();
	if (conmon_client_get_connection_state(client) != CONMON_CONNECTION_CONNECTED)
		throw std::runtime_error("not connected");
}

Bytes ClientHarness::expect_request(uint16_t opcode)
{
	Bytes req;
	// Skips up to 20 datagrams with other opcodes, such as keepalives; a receive that times out or
	// 20 mismatches throw.
	for (int i = 0; i < 20; i++)
	{
		if (!server.receive(req))
			throw std::runtime_error("no request from the client");
		if (get16(req, 6) == opcode)
			return req;
	}
	throw std::runtime_error("request not seen");
}

} // namespace conmon_test
