// The manager client over real UDP on loopback against FakeManager, with a
// test clock driving the keepalive timers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aud/aud_log.h"
#include "aud/aud_sockets.h"
#include "aud/aud_time.h"
#include "aud/medianet_env.h"
#include "aud/medianet_registry.h"
#include "cmm/cmm_client.h"
#include "fake_manager.h"
#include "net_compat.h"

namespace {
// The pid the client should put in its connect request and match against the process entries of
// state events. Both the connect test and the process flag test compare against it.
uint32_t thisProcessId()
{
#ifdef _WIN32
	return static_cast<uint32_t>(GetCurrentProcessId());
#else
	return static_cast<uint32_t>(getpid());
#endif
}
} // namespace

namespace {

using cmmtest::BodyBuilder;
using cmmtest::Datagram;
using cmmtest::FakeManager;
using cmmtest::load16;
using Bytes = std::vector<uint8_t>;

// The time testClock hands out once SetUp installs it as the aud_time source. Tests move it only
// in whole seconds through advance, so the client's keepalive and receive timers see jumps while
// real time barely moves.
aud_time g_now;

void testClock(aud_time *out)
{
	*out = g_now;
}

// Keeps the low byte of each 16-bit unit up to the terminating zero, which is enough for the ASCII
// interface names these tests use.
std::string narrow(const uint16_t *w)
{
	std::string s;
	while (*w)
		s.push_back(static_cast<char>(*w++));
	return s;
}

// Reads the wire layout directly (independent of the code under test).
std::string wideAt(const Bytes &b, size_t at)
{
	// Each character is a big-endian 32-bit unit ended by an all-zero unit, and only its low byte
	// is kept. For example, "Wi-Fi" at offset 8 fills bytes 8 to 27 and its terminator fills 28 to
	// 31.
	std::string s;
	for (; b[at] | b[at + 1] | b[at + 2] | b[at + 3]; at += 4)
		s.push_back(static_cast<char>(b[at + 3]));
	return s;
}

// A fresh medianet environment whose log goes to a temporary file, and one client pointed at the
// fake manager's port and initialised as "Quendariset". A callback copies every client event into
// events, so tests can check flags and results in order.
struct CmmClient : ::testing::Test
{
	medianet_env *env = nullptr;
	cmm_client *client = nullptr;
	FakeManager manager;
	std::vector<cmm_client_event> events;
	FILE *log = nullptr;
	aud_socket_set set;

	void SetUp() override
	{
		// Reset before the source is installed, so each test's timers start from the same fixed
		// point rather than from where the previous test left the clock.
		g_now = {1700000000, 0};
		aud_time_set_source(testClock);
		medianet_env_config *config = medianet_env_config_new();
		ASSERT_EQ(medianet_env_new(config, &env), AUD_SUCCESS);
		medianet_env_config_delete(config);
		log = tmpfile();
		aud_logger *logger = medianet_env_get_logger(env);
		// Verbose on both the gate and the stdout destination, with both streams sent to the temp
		// file, so logged() can find the client's error and keepalive messages.
		aud_logger_set_gate_level(logger, AUD_LOG_VERBOSE);
		aud_logger_set_level(logger, AUD_LOG_DEST_STDOUT, AUD_LOG_VERBOSE);
		aud_logger_set_streams(logger, log, log);

		client = cmm_client_new(env);
		ASSERT_NE(client, nullptr);
		ASSERT_EQ(cmm_client_set_server_port(client, manager.port), AUD_SUCCESS);
		ASSERT_EQ(cmm_client_init(client, "Quendariset"), AUD_SUCCESS);
		cmm_client_set_context(client, this);
		// The lambda captures nothing so that it converts to a plain function pointer. It reaches
		// the fixture through the context set above, and copies the event by value so the list
		// does not depend on e outliving the call.
		cmm_client_set_event_callback(client, [](cmm_client *c, const cmm_client_event *e) {
			static_cast<CmmClient *>(cmm_client_get_context(c))->events.push_back(*e);
		});
	}

	void TearDown() override
	{
		// The client is null when SetUp stopped at an assertion before creating it. A live one is
		// disconnected, closed and deleted in that order before its environment goes.
		if (client)
		{
			cmm_client_disconnect(client);
			cmm_client_close(client);
			cmm_client_delete(client);
		}
		medianet_env_delete(env);
		aud_time_set_source(nullptr);
		if (log)
			fclose(log);
	}

	// One round of the loop. The manager answers what has arrived, the client's sockets are waited
	// on briefly and processed, and the manager serves again so replies to anything just sent are
	// queued for the next round.
	void pollOnce()
	{
		manager.serve();
		aud_socket_set_clear(&set);
		aud_sockets *sockets = medianet_env_get_sockets(env);
		aud_sockets_fill(sockets, &set, nullptr);
		aud_time wait = {0, 2000};
		// select is skipped when no socket is registered, as there would be nothing to wait on.
		if (set.count)
			aud_socket_set_select(&set, &wait, nullptr);
		aud_sockets_process(sockets, &set);
		manager.serve();
	}

	// Polls until cond holds (false after about a second of real time).
	bool pumpUntil(const std::function<bool()> &cond)
	{
		// The condition is checked before every round and once after the last, so a condition that
		// already holds costs no polling.
		for (int i = 0; i < 400; i++)
		{
			if (cond())
				return true;
			pollOnce();
		}
		return cond();
	}

	// A fixed number of rounds with no condition. It is used where a test must show that nothing
	// more happens, such as no second event for an identical state.
	void pump(int passes = 20)
	{
		for (int i = 0; i < passes; i++)
			pollOnce();
	}

	// Only the fake clock moves, then pumping lets timers due at the new time fire and the
	// manager's answers come back. Advancing by 38 in one call is one late firing, not 38 on-time
	// ones.
	void advance(int seconds)
	{
		g_now.tv_sec += seconds;
		pump();
	}

	// Being connected is not enough here. This waits for both the options and the system state, so
	// option() and the state getters can be dereferenced right after.
	void connect()
	{
		ASSERT_EQ(cmm_client_connect(client), AUD_SUCCESS);
		ASSERT_TRUE(pumpUntil([&] { return cmm_client_get_options(client) && cmm_client_get_system_state(client); }));
	}

	std::string logText()
	{
		// The log is flushed and reread from the start on every call, so each check sees
		// everything written since SetUp.
		fflush(log);
		std::string s;
		rewind(log);
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof buf, log)) > 0)
			s.append(buf, n);
		return s;
	}

	bool logged(const std::string &text) { return logText().find(text) != std::string::npos; }

	uint32_t allFlags() const
	{
		uint32_t f = 0;
		for (const auto &e : events)
			f |= e.flags;
		return f;
	}

	// Returns null when no options have arrived or no name matches. sendWifiAndNone dereferences
	// the result, so it relies on the manager offering "Wi-Fi".
	const cmm_interface *option(const std::string &name)
	{
		const cmm_interface_list *options = cmm_client_get_options(client);
		for (uint16_t i = 0; options && i < options->count; i++)
			if (narrow(options->entries[i].name) == name)
				return &options->entries[i];
		return nullptr;
	}
};

TEST_F(CmmClient, ConnectReachesConnectedWithOptionsAndState)
{
	EXPECT_EQ(cmm_client_get_server_version(client), nullptr);
	connect();
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_CONNECTED);
	EXPECT_FALSE(cmm_client_request_pending(client));

	ASSERT_GE(events.size(), 4u);
	EXPECT_EQ(events[0].flags, 0x02u); // connecting
	EXPECT_EQ(events[1].flags, 0x03u); // connected, request completed
	EXPECT_EQ(events[1].result, AUD_SUCCESS);
	// After the connect event come one event for the options (0x08) and one for the system state
	// (0x10). ASSERT_GE allows for more after these.
	EXPECT_EQ(events[2].flags, 0x08u);
	EXPECT_EQ(events[3].flags, 0x10u);

	const cmm_server_version *v = cmm_client_get_server_version(client);
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(v->major, 1);
	EXPECT_EQ(v->minor, 2);
	EXPECT_EQ(v->patch, 3);
	EXPECT_EQ(v->build, 4);
	ASSERT_EQ(cmm_client_get_options(client)->count, 2);
	EXPECT_NE(option("Wi-Fi"), nullptr);
	const cmm_system_state *s = cmm_client_get_system_state(client);
	EXPECT_EQ(s->status, CMM_SYSTEM_STATUS_READY);
	EXPECT_STREQ(s->device_name, "studio-pc");

	// The connect request as the manager sees it.
	const Datagram &d = manager.received.at(0);
	// The length field counts the whole datagram, the 20-byte header included.
	EXPECT_EQ(d.version(), 0x1001);
	EXPECT_EQ(d.length(), d.bytes.size());
	EXPECT_EQ(d.seqnum(), 0);
	EXPECT_EQ(d.opcode(), 1);
	EXPECT_EQ(d.status(), 0);
	// The port field in the header must equal the UDP source port the manager saw the datagram
	// come from.
	EXPECT_EQ(d.clientPort(), d.fromPort);
	// Bytes 12 to 19 of the header, which follow the six 16-bit fields, are all zero.
	EXPECT_EQ(Bytes(d.bytes.begin() + 12, d.bytes.begin() + 20), Bytes(8, 0));
	Bytes body = d.body();
	// The body opens with a three-slot array: a count of 3, then slot 2 is the offset of the name,
	// slot 4 the offset of the pid, and slot 6 holds 0.
	ASSERT_EQ(load16(body, 0), 3);
	EXPECT_STREQ(reinterpret_cast<const char *>(&body[load16(body, 2)]), "Quendariset");
	size_t pidAt = load16(body, 4);
	// The pid is a 32-bit value and must sit on a four-byte boundary; it is read big-endian.
	ASSERT_EQ(pidAt % 4, 0u);
	uint32_t pid = (uint32_t)body[pidAt] << 24 | body[pidAt + 1] << 16 | body[pidAt + 2] << 8 | body[pidAt + 3];
	EXPECT_EQ(pid, thisProcessId());
	EXPECT_EQ(load16(body, 6), 0);
}

// The manager offers twenty interfaces and the client keeps the first sixteen in order, so entry
// 15 is "Ethernet 15".
TEST_F(CmmClient, TwentyInterfacesKeepSixteen)
{
	manager.options.clear();
	for (int i = 0; i < 20; i++)
		manager.options.push_back({"Ethernet " + std::to_string(i), {2, 0, 0, 0, 0, static_cast<uint8_t>(i)}});
	connect();
	const cmm_interface_list *options = cmm_client_get_options(client);
	ASSERT_EQ(options->count, 16);
	EXPECT_EQ(narrow(options->entries[15].name), "Ethernet 15");
}

TEST_F(CmmClient, IdenticalStateEventsGiveOneEventAndTheProcessFlagIsTracked)
{
	connect();
	events.clear();
	uint32_t me = thisProcessId();
	// A state listing two client processes, one of them this process by pid, both flagged.
	Bytes flagged = FakeManager::stateBody(1, {manager.options[1]}, nullptr, {{"other", me + 1, 1}, {"us", me, 1}});
	// The identical second copy must not raise a second event.
	manager.sendEvent(0x101, flagged);
	manager.sendEvent(0x101, flagged);
	pump();
	ASSERT_EQ(events.size(), 1u);
	// 0x14 is the system state bit (0x10) plus 0x04. That bit comes with the process flag
	// changing, as the second event shows with the flag going back to false.
	EXPECT_EQ(events[0].flags, 0x14u);
	EXPECT_TRUE(cmm_client_get_process_flag(client));

	// Only this process is listed now, unflagged: the flag clears and the event is again 0x14.
	manager.sendEvent(0x101, FakeManager::stateBody(1, {manager.options[1]}, nullptr, {{"us", me, 0}}));
	pump();
	ASSERT_EQ(events.size(), 2u);
	EXPECT_EQ(events[1].flags, 0x14u);
	EXPECT_FALSE(cmm_client_get_process_flag(client));

	// the same options again change nothing; new ones do
	manager.sendEvent(0x100, FakeManager::optionsBody(manager.options));
	pump();
	EXPECT_EQ(events.size(), 2u);
	manager.sendEvent(0x100, FakeManager::optionsBody({manager.options[0]}));
	pump();
	ASSERT_EQ(events.size(), 3u);
	// Fewer options give an options event (0x08) alone.
	EXPECT_EQ(events[2].flags, 0x08u);
}

// The debug stream gets each message exactly as written: the two lines that
// introduce a dump carry no line break of their own.
TEST_F(CmmClient, DumpIntroductionsOnTheDebugStream)
{
	std::vector<std::string> lines;
	aud_logger *logger = medianet_env_get_logger(env);
	// The debug destination is set to debug level with a sink that keeps each message as its own
	// string, so whole messages can be compared for equality.
	aud_logger_set_level(logger, AUD_LOG_DEST_DEBUG, AUD_LOG_DEBUG);
	aud_logger_set_debug_sink(
		logger, [](void *ctx, const char *text) { static_cast<std::vector<std::string> *>(ctx)->push_back(text); },
		&lines);
	connect();
	auto has = [&](const std::string &text) {
		for (const auto &l : lines)
			if (l == text)
				return true;
		return false;
	};
	EXPECT_TRUE(has("Debug:cmm_client_on_server_event: options are:"));
	EXPECT_TRUE(has("Debug:cmm_client_on_server_event: state is:"));
	// The sink points at this test's local vector, so it is removed before lines goes out of scope
	// and before TearDown disconnects.
	aud_logger_set_debug_sink(logger, nullptr, nullptr);
}

TEST_F(CmmClient, UnreadableEventsAreLoggedAndIgnored)
{
	connect();
	events.clear();
	manager.sendEvent(0x101, Bytes{0, 4, 0, 1, 0, 0, 0, 0, 0, 0}); // 4 slots, not 5
	// An options body that is an array of zero slots.
	manager.sendEvent(0x100, Bytes{0, 0});
	// An event opcode other than the two above, with an empty body.
	manager.sendEvent(0x1FF, Bytes{});
	pump();
	EXPECT_TRUE(events.empty());
	EXPECT_TRUE(logged("Error reading state: no data"));
	EXPECT_TRUE(logged("Error reading options: no data"));
	// The options from connecting survive the unreadable options event.
	EXPECT_EQ(cmm_client_get_options(client)->count, 2);
}

struct SetConfig : CmmClient
{
	// Each set-config request (opcode 0x110) the manager received. Every other datagram is
	// answered as usual by manager.answer.
	std::vector<Datagram> setConfigs;
	// Status 1 leads to AUD_SUCCESS in the round trip; 0x102 maps to AUD_ERR_INVALIDSTATE.
	uint16_t responseStatus = 1;
	Bytes responseBody;

	void SetUp() override
	{
		CmmClient::SetUp();
		manager.onDatagram = [this](const Datagram &d) {
			if (d.opcode() != 0x110)
				return manager.answer(d);
			setConfigs.push_back(d);
			// The reply reuses the request's seqnum, which is how the client ties a response to
			// its pending request.
			manager.send(d.seqnum(), 0x110, responseStatus, responseBody);
		};
	}

	aud_error sendWifiAndNone()
	{
		// The client's own request list is cleared first so repeated calls send the same two
		// entries: the offered Wi-Fi interface by its mac, then an empty entry.
		cmm_request_list *list = cmm_client_get_request_list(client);
		cmm_request_list_clear(list);
		EXPECT_EQ(cmm_request_list_add(list, cmm_client_get_options(client), option("Wi-Fi")->mac), AUD_SUCCESS);
		EXPECT_EQ(cmm_request_list_add_empty(list), AUD_SUCCESS);
		cmm_config_request request{CMM_CONFIG_FLAG_INTERFACES, list, false};
		return cmm_client_set_system_config(client, &request);
	}
};

TEST_F(SetConfig, RoundTripThroughChangingToApplied)
{
	connect();
	events.clear();
	// The pending configuration the response carries: Wi-Fi followed by an empty name with an
	// all-zero mac.
	std::vector<BodyBuilder::Iface> wifi = {manager.options[1], {"", Bytes(6, 0)}};
	responseBody = FakeManager::stateBody(2, {manager.options[0]}, &wifi);

	ASSERT_EQ(sendWifiAndNone(), AUD_SUCCESS);
	EXPECT_TRUE(cmm_client_request_pending(client));
	// While one request is out, another is refused with AUD_ERR_INVALIDSTATE.
	EXPECT_EQ(sendWifiAndNone(), AUD_ERR_INVALIDSTATE);
	ASSERT_TRUE(pumpUntil([&] { return !cmm_client_request_pending(client); }));
	ASSERT_EQ(events.size(), 1u);
	// 0x11 is the request completed bit (0x01) and the new system state (0x10), reported in one
	// event.
	EXPECT_EQ(events[0].flags, 0x11u);
	EXPECT_EQ(events[0].result, AUD_SUCCESS);
	const cmm_interface_list *pending = cmm_system_state_get_pending_config(cmm_client_get_system_state(client));
	ASSERT_NE(pending, nullptr);
	EXPECT_EQ(narrow(pending->entries[0].name), "Wi-Fi");

	// the manager's view of the request: flags 1, a tree of two entries
	ASSERT_EQ(setConfigs.size(), 1u);
	Bytes body = setConfigs[0].body();
	EXPECT_EQ(setConfigs[0].status(), 0);
	ASSERT_EQ(load16(body, 0), 3);
	// Slot 2 of the root array holds the flags value itself, not an offset.
	EXPECT_EQ(load16(body, 2), 1);
	EXPECT_EQ(load16(body, 6), 0);
	// Slot 4 points at a one-slot array whose slot points at the list; this is the nesting
	// interfaceTree writes. Each list entry is a two-slot array of a wide name at +2 and a 6-byte
	// mac at +4.
	size_t list = load16(body, load16(body, 4) + 2);
	ASSERT_EQ(load16(body, list), 2);
	size_t first = load16(body, list + 2), second = load16(body, list + 4);
	EXPECT_EQ(wideAt(body, load16(body, first + 2)), "Wi-Fi");
	EXPECT_EQ(Bytes(body.begin() + load16(body, first + 4), body.begin() + load16(body, first + 4) + 6),
		manager.options[1].mac);
	EXPECT_EQ(wideAt(body, load16(body, second + 2)), "");
	EXPECT_EQ(Bytes(body.begin() + load16(body, second + 4), body.begin() + load16(body, second + 4) + 6), Bytes(6, 0));

	// the change ends with a state without pending configuration
	manager.sendEvent(0x101, FakeManager::stateBody(1, wifi, nullptr));
	ASSERT_TRUE(pumpUntil([&] { return !cmm_system_state_get_pending_config(cmm_client_get_system_state(client)); }));
	EXPECT_EQ(narrow(cmm_client_get_system_state(client)->current.entries[0].name), "Wi-Fi");
	// A plain system state change (0x10) with no request bit, since no request was pending.
	EXPECT_EQ(events.back().flags, 0x10u);
}

TEST_F(SetConfig, RefusalMapsTheStatusAndStillReplacesTheState)
{
	connect();
	events.clear();
	responseStatus = 0x102;
	// The response carries a state of its own, which replaces the client's even though the request
	// failed.
	responseBody = FakeManager::stateBody(3, {manager.options[0]}, nullptr);
	ASSERT_EQ(sendWifiAndNone(), AUD_SUCCESS);
	ASSERT_TRUE(pumpUntil([&] { return !cmm_client_request_pending(client); }));
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].flags, 0x11u);
	EXPECT_EQ(events[0].result, AUD_ERR_INVALIDSTATE);
	EXPECT_EQ(cmm_client_get_system_state(client)->status, CMM_SYSTEM_STATUS_INVALID_CONFIG);
	EXPECT_TRUE(logged("SET_CONFIG response status=Invalid State"));
}

TEST_F(SetConfig, RequestsRefusedInTheWrongState)
{
	cmm_config_request lock{CMM_CONFIG_FLAG_LOCK, nullptr, false};
	EXPECT_EQ(cmm_client_set_system_config(client, &lock), AUD_ERR_INVALIDSTATE); // not connected
	EXPECT_FALSE(cmm_client_request_pending(client));
	ASSERT_EQ(cmm_client_connect(client), AUD_SUCCESS);
	// A second connect while the first is outstanding is refused.
	EXPECT_EQ(cmm_client_connect(client), AUD_ERR_INVALIDSTATE);
	EXPECT_EQ(cmm_client_set_system_config(client, &lock), AUD_ERR_INVALIDSTATE); // connect outstanding
	// A null request is a parameter error even when the state would also refuse it.
	EXPECT_EQ(cmm_client_set_system_config(client, nullptr), AUD_ERR_INVALIDPARAMETER);
	ASSERT_TRUE(pumpUntil([&] { return cmm_client_get_system_state(client) != nullptr; }));

	// a connect while connected is refused by the transport and frees its slot
	EXPECT_EQ(cmm_client_connect(client), AUD_ERR_INVALIDSTATE);
	EXPECT_FALSE(cmm_client_request_pending(client));
	// Because the refused connect freed its slot, a set-config can go out straight away.
	EXPECT_EQ(sendWifiAndNone(), AUD_SUCCESS);
}

TEST_F(CmmClient, ConnectRefusedWithNotConnectedReturnsToInitialised)
{
	// The manager answers the connect with status 129. The request still completes with
	// AUD_SUCCESS (0x03), but the client falls back to initialised and keeps no server version.
	manager.connectStatus = 129;
	ASSERT_EQ(cmm_client_connect(client), AUD_SUCCESS);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_CONNECTING);
	ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
	// Extra rounds show that no third event follows.
	pump();
	ASSERT_EQ(events.size(), 2u);
	EXPECT_EQ(events[1].flags, 0x03u);
	EXPECT_EQ(events[1].result, AUD_SUCCESS);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_INITIALISED);
	EXPECT_FALSE(cmm_client_request_pending(client));
	EXPECT_EQ(cmm_client_get_server_version(client), nullptr);
}

TEST_F(CmmClient, SilentManagerIsGoneAfterTheReceiveTimeout)
{
	connect();
	events.clear();
	// From here the manager ignores everything, keepalives included, so only the datagram below
	// counts as a sign of life.
	manager.onDatagram = [](const Datagram &) {};
	advance(20);
	manager.send(0x4242, 0, 1, {}); // any datagram proves it alive
	pump();
	advance(11);
	// At +31 and +50 s, 11 and 30 s after that datagram, the client still counts the manager as
	// present.
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_CONNECTED);
	advance(19);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_CONNECTED);
	advance(1); // 31 s after the last datagram
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_INITIALISED);
	ASSERT_EQ(events.size(), 1u);
	// 0x1A is connection state (0x02), options (0x08) and system state (0x10), with no request bit
	// as none was pending.
	EXPECT_EQ(events[0].flags, 0x1Au);
	EXPECT_EQ(events[0].result, AUD_ERR_TIMEDOUT);
	EXPECT_EQ(cmm_client_get_options(client), nullptr);
	EXPECT_EQ(cmm_client_get_system_state(client), nullptr);
	EXPECT_TRUE(logged("server has disappeared, disconnecting!"));
}

TEST_F(CmmClient, NotConnectedStatusDoesNotProveTheManagerAlive)
{
	connect();
	manager.onDatagram = [](const Datagram &) {};
	advance(20);
	// The same timing as the test above, but this datagram carries status 129. It does not restart
	// the receive timeout, so at +31 s the client is already initialised.
	manager.send(0x4242, 0, 129, {});
	pump();
	advance(11);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_INITIALISED);
}

TEST_F(CmmClient, ReceiveTimerFiringSevenSecondsLateRearms)
{
	connect();
	manager.onDatagram = [](const Datagram &) {};
	// One 38 s jump makes the receive check fire late. The client logs this and rearms instead of
	// disconnecting, so it is still connected at +68 s and gone at +69 s, 31 s after the rearm.
	advance(38);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_CONNECTED);
	EXPECT_TRUE(logged("keepalive timer was excessively delayed and therefore unreliable. Not disconnecting."));
	advance(30);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_CONNECTED);
	advance(1);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_INITIALISED);
}

TEST_F(CmmClient, KeepalivesEveryIntervalButNotWhenExcessivelyLate)
{
	connect();
	auto keepalives = [&] {
		size_t n = 0;
		for (const auto &d : manager.received)
			n += d.opcode() == 0;
		return n;
	};
	advance(9);
	EXPECT_EQ(keepalives(), 0u);
	// The first keepalive goes out 10 s after connecting, not at 9.
	advance(1);
	ASSERT_EQ(keepalives(), 1u);
	const Datagram *ka = nullptr;
	for (const auto &d : manager.received)
		if (d.opcode() == 0)
			ka = &d;
	EXPECT_EQ(ka->length(), 20);
	EXPECT_EQ(ka->version(), 0x1001);
	EXPECT_EQ(ka->seqnum(), 1); // the connect had 0: one counter for all
	// The manager answered it, which the client logs.
	EXPECT_TRUE(logged("Got a keepalive response"));
	advance(22); // due 10 s after the last one: 12 s late
	EXPECT_EQ(keepalives(), 1u);
	EXPECT_TRUE(
		logged("keepalive transmit interval expiry was excessively delayed:12.000000 > 10.000000. NOT firing."));
	// Nothing has come back since the answer at +10 s, so at +42 s the
	// manager counts as gone (+41 s); keepalives go on whatever the state.
	advance(10);
	EXPECT_EQ(keepalives(), 2u);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_INITIALISED);
}

TEST_F(CmmClient, MalformedAndUnsolicitedDatagramsAreDropped)
{
	connect();
	events.clear();
	Bytes changed = FakeManager::stateBody(4, {manager.options[1]}, nullptr);
	Bytes d19 = cmmtest::datagram(0x1001, 1, 0x101, 2, manager.clientPort, {});
	// Cut to 19 bytes, one short of a header.
	d19.resize(19);
	manager.sendRaw(d19);
	Bytes wrong =
		cmmtest::datagram(0x1001, 2, 0x101, 2, manager.clientPort, Bytes(changed.begin(), changed.begin() + 24));
	wrong[3] = 40; // 44 bytes long, says 40
	manager.sendRaw(wrong);
	manager.send(0x7777, 0x110, 1, changed); // a response nobody asked for
	pump();
	EXPECT_TRUE(events.empty());
	EXPECT_TRUE(logged("message too small (19 < 20)"));
	EXPECT_TRUE(logged("invalid size in message (msg=40, recved=44)"));
	EXPECT_TRUE(logged("No active request for non-event message with seqnum 0x7777: ignoring message"));
	// Still READY from connecting: none of the three datagrams changed the state.
	EXPECT_EQ(cmm_client_get_system_state(client)->status, CMM_SYSTEM_STATUS_READY);

	// The same body as a well-formed event does get through, so the drops above were caused by the
	// datagrams, not the body.
	manager.sendEvent(0x101, changed);
	pump();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(cmm_client_get_system_state(client)->status, CMM_SYSTEM_STATUS_OPTIONS_CHANGED);
}

TEST_F(CmmClient, ClosedManagerPortDisconnects)
{
	// The test relies on a send to a closed UDP port being reported back as refused.
	SKIP_WITHOUT_UDP_REFUSALS();
	connect();
	events.clear();
	manager.close();
	cmm_config_request lock{CMM_CONFIG_FLAG_LOCK, nullptr, true};
	// The request is sent to the closed port. The refusal drops it and disconnects the client with
	// AUD_ERR_CONNRESET, all in one event.
	ASSERT_EQ(cmm_client_set_system_config(client, &lock), AUD_SUCCESS);
	ASSERT_TRUE(pumpUntil([&] { return cmm_client_get_connection_state(client) == CMM_CLIENT_STATE_INITIALISED; }));
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].flags, 0x1Bu); // request dropped, state, options, system state
	EXPECT_EQ(events[0].result, AUD_ERR_CONNRESET);
	EXPECT_FALSE(cmm_client_request_pending(client));
}

TEST_F(CmmClient, DisconnectForgetsEverything)
{
	connect();
	events.clear();
	ASSERT_EQ(cmm_client_disconnect(client), AUD_SUCCESS);
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_INITIALISED);
	ASSERT_EQ(events.size(), 1u);
	// The same 0x1A as a receive timeout: connection state, options and system state all cleared.
	EXPECT_EQ(events[0].flags, 0x1Au);
	pump();
	// After pumping, the last datagram the manager saw is the disconnect: opcode 2 with a bare
	// 20-byte header.
	EXPECT_EQ(manager.received.back().opcode(), 2);
	EXPECT_EQ(manager.received.back().length(), 20);
	EXPECT_EQ(cmm_client_disconnect(client), AUD_SUCCESS); // nothing to do
	EXPECT_EQ(events.size(), 1u);
	// and it can connect again
	connect();
	EXPECT_EQ(cmm_client_get_connection_state(client), CMM_CLIENT_STATE_CONNECTED);
}

TEST(CmmClientLifecycle, AttachesToTheRegistryAndRefusesMissingArguments)
{
	// No environment gives no client.
	EXPECT_EQ(cmm_client_new(nullptr), nullptr);
	medianet_env_config *config = medianet_env_config_new();
	medianet_env *env = nullptr;
	ASSERT_EQ(medianet_env_new(config, &env), AUD_SUCCESS);
	medianet_env_config_delete(config);
	cmm_client *c = cmm_client_new(env);
	ASSERT_NE(c, nullptr);
	// Creating a client registers one CMM component in the environment's registry, and deleting it
	// leaves none.
	EXPECT_EQ(medianet_registry_count(medianet_env_get_registry(env), MEDIANET_COMPONENT_CMM), 1u);
	EXPECT_EQ(cmm_client_set_server_port(nullptr, 1), AUD_ERR_INVALIDPARAMETER);
	// A null client reports initialised rather than failing.
	EXPECT_EQ(cmm_client_get_connection_state(nullptr), CMM_CLIENT_STATE_INITIALISED);
	EXPECT_EQ(cmm_client_get_options(c), nullptr);
	// init accepts a name of 100 characters, and a second init on the same client is refused.
	ASSERT_EQ(cmm_client_init(c, std::string(100, 'n').c_str()), AUD_SUCCESS);
	EXPECT_EQ(cmm_client_init(c, "again"), AUD_ERR_INVALIDSTATE);
	// Disconnect on a client that never connected succeeds.
	EXPECT_EQ(cmm_client_disconnect(c), AUD_SUCCESS);
	cmm_client_close(c);
	cmm_client_delete(c);
	EXPECT_EQ(medianet_registry_count(medianet_env_get_registry(env), MEDIANET_COMPONENT_CMM), 0u);
	medianet_env_delete(env);
}

} // namespace
