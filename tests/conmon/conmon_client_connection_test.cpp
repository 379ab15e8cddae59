// The local connection: connecting, readiness, keepalives, the connection
// timer, reconnection and the version fallback, over real UDP on loopback
// against the fake server, with long timers on the test clock.
#include <gtest/gtest.h>

#include <cstring>

#include "conmon/conmon_client_private.h"
#include "conmon_fake_server.h"
#include "net_compat.h"

using namespace conmon_test;

namespace {

bool has_flags(uint32_t flags, uint32_t want)
{
	return (flags & want) == want;
}

} // namespace

TEST(ConmonClientConnection, ConnectRequestAndReadiness)
{
	ClientHarness h;
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_NO_CONNECTION);
	ASSERT_EQ(conmon_client_auto_connect(h.client), AUD_SUCCESS);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	// The first CONNECTING is not notified.
	EXPECT_EQ(h.connection_state_calls, 0);

	Bytes req;
	ASSERT_TRUE(h.server.receive(req));
	// Connect at 0x1503: 44 bytes, name zero-padded in 32 bytes, timeout 10.
	ASSERT_EQ(req.size(), 44u);
	EXPECT_EQ(get16(req, 0), 0x1503);
	EXPECT_EQ(get16(req, 2), 44);
	EXPECT_EQ(get16(req, 4), 1); // the first seqnum
	EXPECT_EQ(get16(req, 6), 0x0100);
	EXPECT_EQ(get16(req, 8), 0);
	Bytes name(req.begin() + 10, req.begin() + 42);
	Bytes want(32, 0);
	put_text(want, 0, "Quendariset");
	EXPECT_EQ(name, want);
	EXPECT_EQ(get16(req, 42), 10);

	EXPECT_FALSE(conmon_client_is_local_ready(h.client));
	EXPECT_EQ(conmon_client_get_medianet_device_name(h.client), nullptr);

	h.server.send(connect_response(0x1503, 1, "this-pc", h.self));
	h.pump();
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
	EXPECT_TRUE(conmon_client_is_local_ready(h.client));
	EXPECT_TRUE(conmon_client_is_remote_ready(h.client));
	ASSERT_EQ(h.events.size(), 1u);
	EXPECT_TRUE(has_flags(h.events[0], 0x08 | 0x10 | 0x20));
	EXPECT_EQ(h.connection_state_calls, 1);
	ASSERT_NE(conmon_client_get_medianet_device_name(h.client), nullptr);
	EXPECT_STREQ(conmon_client_get_medianet_device_name(h.client), "this-pc");
	EXPECT_STREQ(conmon_client_get_dns_domain_name(h.client), "example.local");
	const conmon_instance_id *self = conmon_client_get_instance_id(h.client);
	ASSERT_NE(self, nullptr);
	EXPECT_EQ(std::memcmp(self->device_id.data, h.self.device, 8), 0);
	EXPECT_EQ(self->process_id, h.self.process);
	EXPECT_STREQ(conmon_client_get_device_name_for_instance(h.client, self), "this-pc");

	// Auto-connect a second time succeeds and changes nothing.
	EXPECT_EQ(conmon_client_auto_connect(h.client), AUD_SUCCESS);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
	EXPECT_FALSE(h.server.receive(req, 20));
}

TEST(ConmonClientConnection, KeepaliveOnlyOnIdleLink)
{
	ClientHarness h;
	h.connect();
	Bytes req;

	// Idle: a NULL request 3 s after the last tracked request.
	h.advance(2);
	EXPECT_FALSE(h.server.receive(req, 0));
	h.advance(1);
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(req.size(), 10u);
	EXPECT_EQ(get16(req, 6), 0x0000);
	EXPECT_EQ(get16(req, 8), 0);
	h.server.send(head_only(0x1503, get16(req, 4), 0x0000, 1));
	h.pump();

	// A tracked request at +2 s postpones the next keepalive to 3 s after it.
	h.advance(2);
	ASSERT_EQ(conmon_client_subscribe_global(
				  h.client, [](conmon_client *, const conmon_request *, aud_error) {}, nullptr, 2),
		AUD_SUCCESS);
	Bytes sub = h.expect_request(0x0310);
	h.server.send(head_only(0x1503, get16(sub, 4), 0x0310, 1));
	h.pump();
	h.advance(2);
	EXPECT_FALSE(h.server.receive(req, 0)) << "keepalive on a busy link";
	h.advance(1);
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 6), 0x0000);

	// An unanswered keepalive is forgotten when the next one is due: the
	// answer to the old one is unhandled, the new one is still matched.
	uint16_t old_seq = get16(req, 4);
	h.advance(3);
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 6), 0x0000);
	EXPECT_NE(get16(req, 4), old_seq);
	h.server.send(head_only(0x1503, old_seq, 0x0000, 1));
	h.server.send(head_only(0x1503, get16(req, 4), 0x0000, 1));
	h.pump();
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
}

TEST(ConmonClientConnection, SilentServerDroppedAfterTenSecondsWithDisconnect)
{
	ClientHarness h;
	h.capture_log(5);
	h.connect();
	Bytes req;
	EXPECT_NE(h.log_text().find("Info conmon_client_local_to_state_inner(conmon_client_local_on_connect_response): "
								"CONNECTING->CONNECTED (auto-connection completed)\n"),
		std::string::npos)
		<< h.log_text();

	// Keepalives go unanswered. At +9 s an unmatched response arrives: it is
	// only logged, but it re-arms the 10-second connection timer.
	h.advance(9);
	h.server.drain();
	h.server.send(head_only(0x1503, 0x7777, 0x0300, 1));
	h.pump();
	EXPECT_NE(h.log_text().find("Info process_local_message: Unhandled response seqnum=0x7777 opcode=0x0300\n"),
		std::string::npos);
	h.advance(9); // +18 s: 9 s after the last message
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
	h.server.drain();
	size_t events = h.events.size();
	h.advance(1); // +19 s: 10 s of silence
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	// A Disconnect went out before the socket closed.
	bool saw_disconnect = false;
	while (h.server.receive(req, 20))
		saw_disconnect |= get16(req, 6) == 0x0101 && req.size() == 10;
	EXPECT_TRUE(saw_disconnect);
	EXPECT_NE(h.log_text().find("Info conmon_client_local_to_state_inner(conmon_client_local_disconnect_inner): "
								"CONNECTED->RECONNECT_PENDING (auto-connection disconnected)\n"),
		std::string::npos);
	// Readiness went away with the link and was reported.
	ASSERT_EQ(h.events.size(), events + 1);
	EXPECT_TRUE(has_flags(h.events.back(), 0x08 | 0x10 | 0x20));
	EXPECT_FALSE(conmon_client_is_local_ready(h.client));
	EXPECT_FALSE(conmon_client_is_remote_ready(h.client));
	EXPECT_EQ(conmon_client_get_medianet_device_name(h.client), nullptr);

	// 5 s later the client connects again.
	h.advance(5);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 6), 0x0100);
}

TEST(ConmonClientConnection, RefusedKeepaliveDropsTheLinkAndReconnects)
{
	// A server restarted between two keepalives answers the next one with
	// "Invalid State" (0x000b): it no longer knows the client.
	ClientHarness h;
	h.connect();
	Bytes req;
	h.advance(3);
	ASSERT_TRUE(h.server.receive(req));
	ASSERT_EQ(get16(req, 6), 0x0000);
	h.server.send(head_only(0x1503, get16(req, 4), 0x0000, 0x000b));
	h.pump();
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	EXPECT_FALSE(conmon_client_is_local_ready(h.client));
	bool saw_disconnect = false;
	while (h.server.receive(req, 20))
		saw_disconnect |= get16(req, 6) == 0x0101;
	EXPECT_TRUE(saw_disconnect);

	// 5 s later a new Connect goes out.
	h.advance(5);
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 6), 0x0100);
}

TEST(ConmonClientConnection, NeverAnsweredConnectRetriesEveryFiveSeconds)
{
	ClientHarness h;
	ASSERT_EQ(conmon_client_auto_connect(h.client), AUD_SUCCESS);
	h.server.drain();
	h.advance(1);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	h.advance(1); // 2 s without an answer
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	h.advance(4);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	h.server.drain();
	h.advance(1);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	Bytes req;
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 6), 0x0100);
}

TEST(ConmonClientConnection, ServerGoneReconnectsEveryFiveSecondsForever)
{
	SKIP_WITHOUT_UDP_REFUSALS();
	ClientHarness h;
	h.connect();
	h.server.stop();

	// The next keepalive meets a closed port: CONNREFUSED, link dropped at once.
	h.advance(3);
	EXPECT_TRUE(h.pump_until_state(CONMON_CONNECTION_RECONNECT_PENDING));
	EXPECT_FALSE(conmon_client_is_local_ready(h.client));

	// Every 5 s a new attempt, refused at once, back to RECONNECT_PENDING.
	for (int round = 0; round < 4; round++)
	{
		int calls = h.connection_state_calls;
		h.advance(4);
		EXPECT_EQ(h.connection_state_calls, calls) << "no attempt before 5 s";
		h.advance(1);
		EXPECT_TRUE(h.pump_until_state(CONMON_CONNECTION_RECONNECT_PENDING));
		// CONNECTING (notified) then RECONNECT_PENDING (notified).
		EXPECT_EQ(h.connection_state_calls, calls + 2) << "round " << round;
	}

	// The server comes back: the next attempt connects.
	h.server.restart();
	h.advance(5);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	Bytes req;
	ASSERT_TRUE(h.server.receive(req));
	ASSERT_EQ(get16(req, 6), 0x0100);
	h.server.send(connect_response(0x1503, get16(req, 4), "this-pc", h.self));
	h.pump();
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
	EXPECT_TRUE(conmon_client_is_local_ready(h.client));
}

TEST(ConmonClientConnection, OlderServerGetsConnectInItsVersion)
{
	ClientHarness h;
	ASSERT_EQ(conmon_client_auto_connect(h.client), AUD_SUCCESS);
	Bytes req;
	ASSERT_TRUE(h.server.receive(req));
	// A 0x1300 server refuses the 0x1503 Connect with "Invalid size".
	h.server.send(head_only(0x1300, get16(req, 4), 0x0100, 4));
	h.pump();
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	ASSERT_TRUE(h.server.receive(req));
	// Connect at 0x1300: ends after the name's NUL, no timeout field.
	Bytes want = head_only(0x1300, get16(req, 4), 0x0100, 0, 10 + 11 + 1);
	put_text(want, 10, "Quendariset");
	EXPECT_EQ(req, want);
	h.server.send(connect_response(0x1300, get16(req, 4), "old-pc", h.self));
	h.pump();
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
	EXPECT_STREQ(conmon_client_get_medianet_device_name(h.client), "old-pc");
	// Later requests speak the server's version.
	h.advance(3);
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 0), 0x1300);
	EXPECT_EQ(get16(req, 6), 0x0000);
}

TEST(ConmonClientConnection, NoFallbackFromAServerOfVersion1400)
{
	ClientHarness h;
	ASSERT_EQ(conmon_client_auto_connect(h.client), AUD_SUCCESS);
	Bytes req;
	ASSERT_TRUE(h.server.receive(req));
	h.server.send(head_only(0x1400, get16(req, 4), 0x0100, 4));
	h.pump();
	// A plain failure: no second Connect, a retry in 5 s at the own version.
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	EXPECT_FALSE(h.server.receive(req, 20));
	h.advance(5);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 0), 0x1503);
	EXPECT_EQ(req.size(), 44u);
	h.server.send(connect_response(0x1503, get16(req, 4), "this-pc", h.self));
	h.pump();
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
}

TEST(ConmonClientConnection, SequenceNumbersSkipZeroAndSurviveReconnection)
{
	SKIP_WITHOUT_UDP_REFUSALS();
	ClientHarness h;
	h.connect();
	uint16_t last = 0;
	bool wrapped = false;
	Bytes req;
	// Untracked registrations take a seqnum each; run the counter round.
	for (int i = 0; i < 65540; i++)
	{
		ASSERT_EQ(conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 0, nullptr), AUD_SUCCESS);
		ASSERT_TRUE(h.server.receive(req, 100));
		uint16_t seq = get16(req, 4);
		ASSERT_NE(seq, 0);
		if (last == 0xFFFF)
		{
			EXPECT_EQ(seq, 1);
			wrapped = true;
		}
		last = seq;
	}
	EXPECT_TRUE(wrapped);

	// After a reconnection the counter goes on.
	h.server.stop();
	h.advance(3);
	ASSERT_TRUE(h.pump_until_state(CONMON_CONNECTION_RECONNECT_PENDING));
	h.server.restart();
	h.advance(5);
	ASSERT_TRUE(h.server.receive(req));
	ASSERT_EQ(get16(req, 6), 0x0100);
	EXPECT_GT(get16(req, 4), last);
}

TEST(ConmonClientConnection, DeleteSendsDisconnect)
{
	auto *h = new ClientHarness;
	h->connect();
	conmon_client_delete(h->client);
	h->client = nullptr;
	Bytes req;
	ASSERT_TRUE(h->server.receive(req));
	EXPECT_EQ(req.size(), 10u);
	EXPECT_EQ(get16(req, 6), 0x0101);
	delete h;
}

TEST(ConmonClientConnection, FailedFirstAttemptBecomesASilentRetry)
{
	ClientHarness h;
	// A broadcast address cannot be connected to without the broadcast
	// option: opening the link fails.
	aud_sockaddr bad;
	aud_sockaddr_set_ipv4(&bad, 0xFFFFFFFFu, h.server.port());
	h.client->config.server_address = bad;
	EXPECT_EQ(conmon_client_auto_connect(h.client), AUD_SUCCESS);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	EXPECT_EQ(h.connection_state_calls, 0);
	EXPECT_TRUE(h.events.empty());
	// Every 5 s it tries again; a failed try leaves the state as it is.
	h.advance(5);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	h.advance(5);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
	EXPECT_EQ(h.connection_state_calls, 0);
	// Once the address works, the next try connects.
	aud_sockaddr good;
	aud_sockaddr_set_ipv4(&good, 0x7F000001u, h.server.port());
	h.client->config.server_address = good;
	h.advance(5);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTING);
	Bytes req;
	ASSERT_TRUE(h.server.receive(req));
	EXPECT_EQ(get16(req, 6), 0x0100);
}

// As the application does: register and subscribe from the event callback
// when readiness comes, and again after a reconnection (a lost link drops
// registrations and subscriptions).
TEST(ConmonClientConnection, RegistersFromTheEventCallbackOnEveryConnection)
{
	SKIP_WITHOUT_UDP_REFUSALS();
	ClientHarness h;
	conmon_client_set_event_callback(h.client, [](const conmon_client_event *e) {
		conmon_client *c = conmon_client_event_get_client(e);
		uint32_t flags = conmon_client_event_get_flags(e);
		auto ignore = [](conmon_client *, const conmon_request *, aud_error) {};
		auto handler = [](conmon_client *, uint16_t, uint16_t, const conmon_message_head *, const uint8_t *, size_t) {};
		if ((flags & CONMON_CLIENT_EVENT_LOCAL_READY_CHANGED) && conmon_client_is_local_ready(c))
			for (uint16_t type : {2, 3, 4})
				conmon_client_register_monitoring_messages(c, ignore, nullptr, type, 0, handler);
		if ((flags & CONMON_CLIENT_EVENT_REMOTE_READY_CHANGED) && conmon_client_is_remote_ready(c))
		{
			conmon_client_register_monitoring_messages(c, ignore, nullptr, 2, 1, handler);
			conmon_client_subscribe_global(c, ignore, nullptr, 2);
		}
	});
	for (int round = 0; round < 2; round++)
	{
		if (round == 0)
			h.connect();
		else
		{
			h.server.stop();
			h.advance(3);
			ASSERT_TRUE(h.pump_until_state(CONMON_CONNECTION_RECONNECT_PENDING));
			EXPECT_FALSE(conmon_client_is_global_subscription_requested(h.client, 2));
			h.server.restart();
			h.advance(5);
			Bytes req = h.expect_request(0x0100);
			h.server.send(connect_response(0x1503, get16(req, 4), "this-pc", h.self));
			h.pump();
		}
		std::vector<std::pair<uint16_t, uint16_t>> seen; // opcode, channel type
		Bytes req;
		while (h.server.receive(req, 50))
			seen.push_back({get16(req, 6), get16(req, 10)});
		std::vector<std::pair<uint16_t, uint16_t>> want = {
			{0x0300, 2}, {0x0300, 3}, {0x0300, 4}, {0x0300, 2}, {0x0310, 2}};
		EXPECT_EQ(seen, want) << "round " << round;
		EXPECT_TRUE(conmon_client_is_global_subscription_requested(h.client, 2));
	}
}
