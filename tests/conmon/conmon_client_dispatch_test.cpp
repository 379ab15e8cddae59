// Dispatch of responses and events: request slots, unmatched and mismatched
// responses, subscription lists, channel messages and their handlers, the
// change events, and malformed datagrams that must change nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "aud/aud_interface.h"
#include "conmon_fake_server.h"
#include "net_compat.h"

using namespace conmon_test;

namespace {

struct Results
{
	std::vector<std::pair<const conmon_request *, aud_error>> calls;
};
Results *g_results = nullptr;

void record_result(conmon_client *, const conmon_request *id, aud_error result)
{
	if (g_results)
		g_results->calls.push_back({id, result});
}

struct Delivery
{
	uint16_t channel_type;
	uint16_t source;
	Bytes body;
	std::string sender; // name for the head's instance during the call ("" = none)
};
std::vector<Delivery> *g_deliveries = nullptr;

void record_message(conmon_client *client, uint16_t channel_type, uint16_t source, const conmon_message_head *head,
	const uint8_t *body, size_t body_length)
{
	const char *name = conmon_client_get_device_name_for_instance(client, &head->source);
	if (g_deliveries)
		g_deliveries->push_back({channel_type, source, Bytes(body, body + body_length), name ? name : ""});
}

class Dispatch : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		g_results = &results;
		g_deliveries = &deliveries;
		h.connect();
	}
	void TearDown() override
	{
		g_results = nullptr;
		g_deliveries = nullptr;
	}
	// Sends a Subscribe for a device with the recording callback; returns its seqnum.
	uint16_t subscribe(const conmon_request **id = nullptr)
	{
		EXPECT_EQ(conmon_client_subscribe(h.client, record_result, id, 2, "dev"), AUD_SUCCESS);
		return get16(h.expect_request(0x0310), 4);
	}

	ClientHarness h;
	Results results;
	std::vector<Delivery> deliveries;
	Instance remote{{9, 9, 9, 9, 0, 0, 0, 1}, 7};
};

} // namespace

TEST_F(Dispatch, EleventhRequestFailsWithNobufsUntilASlotIsFree)
{
	std::vector<uint16_t> seqnums;
	std::vector<const conmon_request *> ids;
	for (int i = 0; i < 10; i++)
	{
		const conmon_request *id = nullptr;
		seqnums.push_back(subscribe(&id));
		ids.push_back(id);
	}
	const conmon_request *id = nullptr;
	EXPECT_EQ(conmon_client_subscribe(h.client, record_result, &id, 2, "dev"), AUD_ERR_NOBUFS);
	Bytes none;
	EXPECT_FALSE(h.server.receive(none, 20));

	// The fourth request is answered (with "Not Found"): its callback gets the
	// mapped status and its slot is what the next request takes.
	h.server.send(head_only(0x1503, seqnums[3], 0x0310, 13));
	h.pump();
	ASSERT_EQ(results.calls.size(), 1u);
	EXPECT_EQ(results.calls[0].first, ids[3]);
	EXPECT_EQ(results.calls[0].second, AUD_ERR_NOTFOUND);
	EXPECT_EQ(conmon_client_subscribe(h.client, record_result, &id, 2, "dev"), AUD_SUCCESS);
	EXPECT_EQ(id, ids[3]);
}

TEST_F(Dispatch, ResponseStatusesMapToErrors)
{
	struct Case
	{
		uint16_t status;
		aud_error result;
	} cases[] = {{1, AUD_SUCCESS}, {3, AUD_ERR_VERSION}, {4, AUD_ERR_INVALIDDATA}, {8, AUD_ERR_SYSTEM},
		{9, AUD_ERR_NOTSUPPORTED}, {10, AUD_ERR_TIMEDOUT}, {11, AUD_ERR_INVALIDSTATE}, {12, AUD_ERR_NOBUFS},
		{0x0FF, AUD_ERR_SYSTEM}};
	for (const Case &c : cases)
	{
		results.calls.clear();
		uint16_t seq = subscribe();
		h.server.send(head_only(0x1503, seq, 0x0310, c.status));
		h.pump();
		ASSERT_EQ(results.calls.size(), 1u) << c.status;
		EXPECT_EQ(results.calls[0].second, c.result) << c.status;
	}
}

TEST_F(Dispatch, OpcodeMismatchCompletesWithInvalidData)
{
	uint16_t seq = subscribe();
	h.server.send(head_only(0x1503, seq, 0x0300, 1));
	h.pump();
	ASSERT_EQ(results.calls.size(), 1u);
	EXPECT_EQ(results.calls[0].second, AUD_ERR_INVALIDDATA);
	// The slot is free again: a late right answer is unhandled.
	h.server.send(head_only(0x1503, seq, 0x0310, 1));
	h.pump();
	EXPECT_EQ(results.calls.size(), 1u);
}

TEST_F(Dispatch, SubscribeResponseWithRecordsReportsChanges)
{
	uint16_t seq = subscribe();
	Instance a{{0xA, 0, 0, 0, 0, 0, 0, 1}, 1};
	h.server.send(subscription_list(0x0310, seq, {{2, "studio-a", true, a, 0x11}, {2, "studio-b", false, {}, 0x10}}));
	h.pump();
	ASSERT_EQ(results.calls.size(), 1u);
	EXPECT_EQ(results.calls[0].second, AUD_SUCCESS);
	ASSERT_EQ(h.subscription_changes.size(), 1u);
	EXPECT_EQ(h.subscription_changes[0], (std::vector<std::string>{"studio-a", "studio-b"}));

	const conmon_subscription *s = conmon_client_get_rx_subscription(h.client, 2, "studio-a");
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->status, 0x11);
	EXPECT_EQ(s->mask, 0x27u | 0x08u);
	EXPECT_EQ(conmon_client_get_rx_subscription(h.client, 3, "studio-a"), nullptr);
	// The device id decides; the process id is not compared.
	conmon_instance_id other_process = {};
	std::memcpy(other_process.device_id.data, a.device, 8);
	other_process.process_id = 99;
	EXPECT_STREQ(conmon_client_get_device_name_for_instance(h.client, &other_process), "studio-a");

	// The same list again changes nothing and reports nothing.
	h.server.send(subscription_list(0x0521, 0, {{2, "studio-a", true, a, 0x11}}));
	h.pump();
	EXPECT_EQ(h.subscription_changes.size(), 1u);
	// A status change and a lost instance id report the one record.
	h.server.send(subscription_list(0x0521, 0, {{2, "studio-a", false, {}, 0x101}}));
	h.pump();
	ASSERT_EQ(h.subscription_changes.size(), 2u);
	EXPECT_EQ(h.subscription_changes[1], (std::vector<std::string>{"studio-a"}));
	EXPECT_EQ(s->status, 0x101);
	EXPECT_EQ(conmon_client_get_device_name_for_instance(h.client, &other_process), nullptr);
}

TEST_F(Dispatch, SubscribeResponseWithoutListCompletesWithSuccess)
{
	uint16_t seq = subscribe();
	h.server.send(head_only(0x1503, seq, 0x0310, 1));
	h.pump();
	ASSERT_EQ(results.calls.size(), 1u);
	EXPECT_EQ(results.calls[0].second, AUD_SUCCESS);
	EXPECT_TRUE(h.subscription_changes.empty());
}

TEST_F(Dispatch, FullSubscriptionTableKeepsWhatFits)
{
	std::vector<SubscriptionRecord> first, second;
	for (int i = 0; i < 90; i++)
		first.push_back({2, "dev-" + std::to_string(i), false, {}, 0x10});
	for (int i = 90; i < 100; i++)
		second.push_back({2, "dev-" + std::to_string(i), false, {}, 0x10});
	h.server.send(subscription_list(0x0521, 0, first));
	h.server.send(subscription_list(0x0521, 0, second));
	h.pump();
	// 96 records: the second list stops when the table is full, and what it
	// applied until then stays applied and is reported.
	ASSERT_EQ(h.subscription_changes.size(), 2u);
	EXPECT_EQ(h.subscription_changes[0].size(), 90u);
	EXPECT_EQ(h.subscription_changes[1].size(), 6u);
	EXPECT_NE(conmon_client_get_rx_subscription(h.client, 2, "dev-95"), nullptr);
	EXPECT_EQ(conmon_client_get_rx_subscription(h.client, 2, "dev-96"), nullptr);
}

TEST_F(Dispatch, NamedChannelMessageNamesItsSenderDuringTheCall)
{
	ASSERT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1, record_message), AUD_SUCCESS);
	h.server.drain();
	Bytes body = {0, 0x80, 0, 0, 1, 2, 3, 4, 0, 0, 0xBB, 0x80};
	h.server.send(named_channel_message(2, 1, "studio-x", conmon_message(remote, body)));
	h.pump();
	ASSERT_EQ(deliveries.size(), 1u);
	EXPECT_EQ(deliveries[0].channel_type, 2);
	EXPECT_EQ(deliveries[0].source, 1);
	EXPECT_EQ(deliveries[0].body, body);
	EXPECT_EQ(deliveries[0].sender, "studio-x");
	conmon_instance_id id = {};
	std::memcpy(id.device_id.data, remote.device, 8);
	id.process_id = remote.process;
	EXPECT_EQ(conmon_client_get_device_name_for_instance(h.client, &id), nullptr);

	// No handler for (2, own device): nothing is delivered.
	h.server.send(named_channel_message(2, 0, "studio-x", conmon_message(remote, body)));
	h.pump();
	EXPECT_EQ(deliveries.size(), 1u);
}

// At subscription the server sends every device's status at once; a show's
// worth (256 devices, four statuses each) must wait in the client's socket
// for the application to read it, not be dropped by the system (whose
// default buffer keeps about 170 of these).
TEST_F(Dispatch, StatusBurstOfAShowWaitsUntilRead)
{
	constexpr int devices = 256, statuses = 4;
	constexpr uint32_t asked = 2u * 1024u * 1024u;
	{
		// Where the system caps receive buffers below this (Linux:
		// net.core.rmem_max), no client could keep the burst.
		aud_socket probe = AUD_SOCKET_INVALID;
		ASSERT_EQ(aud_socket_open_udp(&probe, AF_INET), AUD_SUCCESS);
		uint32_t given = 0;
		aud_socket_set_receive_buffer(probe, asked);
		aud_socket_get_receive_buffer(probe, &given);
		aud_socket_close(&probe);
		if (given < asked)
			GTEST_SKIP() << "the system gives receive buffers of " << given << " bytes at most";
	}
	ASSERT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1, record_message), AUD_SUCCESS);
	h.server.drain();
	Bytes body(200, 0x5A);
	for (int d = 0; d < devices; d++)
		for (int k = 0; k < statuses; k++)
			h.server.send(named_channel_message(2, 1, "device-" + std::to_string(d), conmon_message(remote, body)));
	h.pump();
	EXPECT_EQ(deliveries.size(), static_cast<size_t>(devices * statuses));
}

TEST_F(Dispatch, ControlChannelMessagesFollowTheirDomainCondition)
{
	ASSERT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 0, 1, record_message), AUD_SUCCESS);
	h.server.drain();
	Bytes body(8, 0x55);
	const uint8_t conditions[] = {3, 2, 0, 1, 0x07 /* low two bits: 3 */};
	for (uint8_t c : conditions)
		h.server.send(channel_message(0, 1, c, conmon_message(remote, body)));
	h.pump();
	// Ad hoc: "managed only" is dropped, the others are delivered.
	EXPECT_EQ(deliveries.size(), 3u);
	for (const Delivery &d : deliveries)
		EXPECT_EQ(d.channel_type, 0);
}

TEST_F(Dispatch, ChangeEventsCallOnlyOnChange)
{
	Bytes same = head_only(0x1503, 0, 0x0501, 2, 42);
	put_text(same, 10, "this-pc");
	h.server.send(same);
	h.pump();
	EXPECT_EQ(h.device_name_changed_calls, 0);
	Bytes renamed = head_only(0x1503, 0, 0x0501, 2, 42);
	put_text(renamed, 10, "new-name");
	h.server.send(renamed);
	h.pump();
	EXPECT_EQ(h.device_name_changed_calls, 1);
	EXPECT_STREQ(conmon_client_get_medianet_device_name(h.client), "new-name");

	Bytes dns = head_only(0x1503, 0, 0x0502, 2, 266);
	put_text(dns, 10, "example.local");
	h.server.send(dns);
	h.pump();
	EXPECT_EQ(h.dns_changed_calls, 0);
	put_text(dns, 10, "other.local\0");
	h.server.send(dns);
	h.pump();
	EXPECT_EQ(h.dns_changed_calls, 1);

	// Networks Changed with the stored (empty) list: nothing.
	Bytes nets = head_only(0x1503, 0, 0x0500, 2, 16);
	put16(nets, 12, 36);
	put16(nets, 14, 16);
	h.server.send(nets);
	h.pump();
	EXPECT_EQ(h.networks_changed_calls, 0);
	// One record with interface index 0 (no interface) and a value set: changed.
	Bytes one = head_only(0x1503, 0, 0x0500, 2, 16 + 36);
	put16(one, 10, 1);
	put16(one, 12, 36);
	put16(one, 14, 16);
	put32(one, 16 + 4, 0xABCD);
	h.server.send(one);
	h.pump();
	EXPECT_EQ(h.networks_changed_calls, 1);
	h.server.send(one);
	h.pump();
	EXPECT_EQ(h.networks_changed_calls, 1);
}

TEST_F(Dispatch, NetworksNameHostInterfaces)
{
	aud_interface lo;
	ASSERT_EQ(aud_interface_find_loopback(&lo), AUD_SUCCESS);
	// One record naming the loopback interface, then one naming an index the
	// host does not have: both are stored and reported (the second with a
	// warning that the interface is unknown).
	for (uint32_t index : {lo.index, 0x7FFFFFF0u})
	{
		Bytes nets = head_only(0x1503, 0, 0x0500, 2, 16 + 36);
		put16(nets, 10, 1);
		put16(nets, 12, 36);
		put16(nets, 14, 16);
		put32(nets, 16, index);
		h.server.send(nets);
		h.pump();
	}
	EXPECT_EQ(h.networks_changed_calls, 2);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
}

TEST_F(Dispatch, ConnectionLossDropsRequestsHandlersAndDeviceData)
{
	SKIP_WITHOUT_UDP_REFUSALS();
	ASSERT_EQ(conmon_client_register_monitoring_messages(h.client, record_result, nullptr, 2, 0, record_message),
		AUD_SUCCESS);
	uint16_t reg = get16(h.expect_request(0x0300), 4);
	uint16_t seq = subscribe();
	h.server.stop();
	h.advance(3);
	ASSERT_TRUE(h.pump_until_state(CONMON_CONNECTION_RECONNECT_PENDING));
	// The requests of the lost link end there, each told once.
	ASSERT_EQ(results.calls.size(), 2u);
	for (const auto &call : results.calls)
		EXPECT_EQ(call.second, AUD_ERR_CONNABORTED);
	results.calls.clear();
	EXPECT_EQ(conmon_client_get_medianet_device_name(h.client), nullptr);

	h.server.restart();
	h.advance(5);
	Bytes req;
	ASSERT_TRUE(h.server.receive(req));
	h.server.send(connect_response(0x1503, get16(req, 4), "this-pc", h.self));
	h.pump();
	ASSERT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
	// Old answers match nothing; the handler for the own device is gone.
	h.server.send(head_only(0x1503, reg, 0x0300, 1));
	h.server.send(head_only(0x1503, seq, 0x0310, 1));
	h.server.send(channel_message(2, 0, 0, conmon_message(remote, Bytes(8, 1))));
	h.pump();
	EXPECT_TRUE(results.calls.empty());
	EXPECT_TRUE(deliveries.empty());
}

// Datagrams that fail validation or cannot be read are dropped: no callback,
// no completed request, no change of state, no re-armed connection timer.
TEST_F(Dispatch, MalformedDatagramsChangeNothing)
{
	ASSERT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1, record_message), AUD_SUCCESS);
	ASSERT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 0, 1, record_message), AUD_SUCCESS);
	uint16_t seq = subscribe();
	h.server.drain();

	std::vector<std::pair<const char *, Bytes>> cases;
	cases.push_back({"9 bytes", Bytes(9, 0)});
	{
		Bytes b = head_only(0x1503, seq, 0x0310, 1);
		put16(b, 0, 0x2000);
		cases.push_back({"version 0x2000", b});
		b = head_only(0x1503, seq, 0x0310, 1);
		put16(b, 0, 0x0FFF);
		cases.push_back({"version 0x0FFF", b});
	}
	{
		Bytes b = head_only(0x1503, seq, 0x0310, 1);
		put16(b, 2, 11);
		cases.push_back({"length field off by one", b});
	}
	cases.push_back({"unknown opcode", head_only(0x1503, seq, 0x0999, 1)});
	{
		// Longer than the largest local message: cut by the read, dropped.
		Bytes b = subscription_list(0x0310, seq, std::vector<SubscriptionRecord>(97, {2, "x", false, {}, 0x11}));
		cases.push_back({"7000 bytes", b});
	}
	cases.push_back({"networks changed as response", head_only(0x1503, seq, 0x0500, 1, 16)});
	{
		Bytes b = subscription_list(0x0310, seq, {{2, "studio-a", false, {}, 0x11}});
		put16(b, 10, 2); // announces more records than the message holds
		cases.push_back({"subscription count beyond data", b});
		b = subscription_list(0x0521, 0, {{2, "studio-a", false, {}, 0x11}});
		put16(b, 10, 40);
		cases.push_back({"changed count beyond data", b});
	}
	{
		Bytes b = channel_message(2, 1, 0, conmon_message(remote, Bytes(8, 1)));
		put_be16(b, 16 + 2, 200); // carried length beyond the datagram
		cases.push_back({"carried message too long", b});
		b = named_channel_message(2, 1, "x", conmon_message(remote, Bytes(8, 1)));
		b.resize(60);
		put16(b, 2, 60);
		cases.push_back({"truncated named channel message", b});
	}
	{
		Bytes b = connect_response(0x1503, seq, "evil", h.self);
		put16(b, 310, 3); // count * size + offset no longer the length
		cases.push_back({"connect response with bad record count", b});
		cases.push_back({"short device name event", head_only(0x1503, 0, 0x0501, 2, 41)});
		cases.push_back({"short DNS name event", head_only(0x1503, 0, 0x0502, 2, 265)});
	}

	h.capture_log(2);
	// 9 s after connecting: if anything re-armed the 10-second connection
	// timer, the link would survive the next 2 seconds.
	h.advance(9);
	h.server.drain();
	for (const auto &c : cases)
	{
		h.server.send(c.second);
		h.pump();
		EXPECT_TRUE(results.calls.empty()) << c.first;
		EXPECT_TRUE(deliveries.empty()) << c.first;
		EXPECT_TRUE(h.subscription_changes.empty()) << c.first;
		EXPECT_EQ(h.device_name_changed_calls + h.dns_changed_calls + h.networks_changed_calls, 0) << c.first;
		EXPECT_STREQ(conmon_client_get_medianet_device_name(h.client), "this-pc") << c.first;
		EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED) << c.first;
	}
	EXPECT_EQ(conmon_client_get_rx_subscription(h.client, 2, "studio-a"), nullptr);
	const std::string log = h.log_text();
	EXPECT_NE(log.find("Error process_local_message: Error validating: Invalid size!\n"), std::string::npos) << log;
	EXPECT_NE(log.find("Error process_local_message: Error validating: Invalid version!\n"), std::string::npos);
	EXPECT_NE(log.find("Error process_local_message: Error validating: Not Supported!\n"), std::string::npos);
	h.advance(1);
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_RECONNECT_PENDING);
}

// Datagrams that pass validation but cannot be delivered: dropped without a
// handler call (they still count as a sign of life from the server).
TEST_F(Dispatch, UndeliverableChannelMessagesAreDropped)
{
	for (uint16_t type : {0, 2, 3, 4, 6, 8})
	{
		for (uint16_t source = 0; source < 2; source++)
			ASSERT_EQ(
				conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, type, source, record_message),
				AUD_SUCCESS);
	}
	h.server.drain();
	Bytes short_head = channel_message(2, 1, 0, conmon_message(remote, Bytes(8, 1)));
	put_be16(short_head, 16 + 2, 10); // shorter than its own head
	const Bytes cases[] = {
		channel_message(9, 1, 0, conmon_message(remote, Bytes(8, 1))),
		channel_message(0xFFFF, 0, 0, conmon_message(remote, Bytes(8, 1))),
		channel_message(2, 2, 0, conmon_message(remote, Bytes(8, 1))),
		named_channel_message(2, 0x8000, "x", conmon_message(remote, Bytes(8, 1))),
		short_head,
	};
	for (const Bytes &c : cases)
		h.server.send(c);
	h.pump();
	EXPECT_TRUE(deliveries.empty());
	EXPECT_EQ(conmon_client_get_connection_state(h.client), CONMON_CONNECTION_CONNECTED);
}
