// The application's requests: registration, subscriptions and control
// messages, with their checks and the bytes they put on the wire; and the
// configuration and creation rules.
#include <gtest/gtest.h>

#include <cstring>

#include "conmon_fake_server.h"

using namespace conmon_test;

namespace {

// The tests treat this as the platform's vendor id. With it, a control body shorter than 8 bytes
// is refused, while other_vendor accepts a 7-byte body.
const conmon_vendor_id platform_vendor = {{0x41, 0x75, 0x64, 0x69, 0x6E, 0x61, 0x74, 0x65}};
const conmon_vendor_id other_vendor = {{1, 2, 3, 4, 5, 6, 7, 8}};

// A result callback that does nothing, for calls that take one but whose outcome these tests read
// from the return value.
void ignore_result(conmon_client *, const conmon_request *, aud_error)
{}
void ignore_message(conmon_client *, uint16_t, uint16_t, const conmon_message_head *, const uint8_t *, size_t)
{}

} // namespace

TEST(ConmonClientControl, ConfigurationDefaults)
{
	// The name is cut to 31 characters, which fits the 32-byte zero-padded name field of the
	// 0x1503 Connect.
	conmon_client_config *c = conmon_client_config_new("a-client-name-that-is-longer-than-31-chars");
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(std::strlen(conmon_client_config_get_client_name(c)), 31u);
	EXPECT_EQ(conmon_client_config_get_protocol_version(c), 0x1503);
	// 0x15D sets bits 0, 2, 3, 4, 6 and 8. The later tests add bits 1, 5 and 7, and use channel
	// types 1, 5, 7 and 9 as the ones left out.
	EXPECT_EQ(conmon_client_config_get_channel_flags(c), 0x15Du);
	const aud_sockaddr *a = conmon_client_config_get_server_address(c);
	EXPECT_EQ(aud_sockaddr_get_ipv4(a), 0x7F000001u);
	EXPECT_EQ(aud_sockaddr_get_port(a), 8900);
	conmon_client_config_delete(c);
}

TEST(ConmonClientControl, CreationChecks)
{
	medianet_env_config *ec = medianet_env_config_new();
	medianet_env *env = nullptr;
	ASSERT_EQ(medianet_env_new(ec, &env), AUD_SUCCESS);
	medianet_env_config_delete(ec);
	conmon_client_config *c = conmon_client_config_new("Quendariset");
	conmon_client *client = nullptr;

	// A null environment is refused with AUD_ERR_INVALIDPARAMETER.
	EXPECT_EQ(conmon_client_new(nullptr, c, &client), AUD_ERR_INVALIDPARAMETER);
	// Channels that would need sockets of their own are not supported.
	for (uint32_t bit : {1u, 5u, 7u})
	{
		// Each extra bit is tried alone on top of the defaults; a refused creation leaves the out
		// pointer null.
		conmon_client_config_set_channel_flags(c, 0x15Du | (1u << bit));
		EXPECT_EQ(conmon_client_new(env, c, &client), AUD_ERR_NOTSUPPORTED) << bit;
		EXPECT_EQ(client, nullptr);
	}
	conmon_client_config_set_channel_flags(c, 0x15D);
	ASSERT_EQ(conmon_client_new(env, c, &client), AUD_SUCCESS);
	// Creation defaults: ad hoc mode, a 1448-byte body limit (the same limit ControlMessageChecks
	// hits), and a domain id of all 0xFF bytes.
	EXPECT_EQ(conmon_client_get_mode(client), CONMON_CLIENT_MODE_ADHOC);
	EXPECT_EQ(conmon_client_get_max_body_size(client), 1448);
	medianet_domain_id id;
	ASSERT_EQ(conmon_client_get_domain_id(client, &id), AUD_SUCCESS);
	for (uint8_t b : id.bytes)
		EXPECT_EQ(b, 0xFF);
	EXPECT_EQ(conmon_client_delete(client), AUD_SUCCESS);
	// Null clients get AUD_ERR_INVALIDPARAMETER from both delete and auto_connect.
	EXPECT_EQ(conmon_client_delete(nullptr), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(conmon_client_auto_connect(nullptr), AUD_ERR_INVALIDPARAMETER);
	conmon_client_config_delete(c);
	medianet_env_delete(env);
}

TEST(ConmonClientControl, WithoutConnectionEveryRequestIsNotConnected)
{
	// Before any connection, each request returns AUD_ERR_NOTCONN, and the short receive at the
	// end confirms nothing reached the server.
	ClientHarness h;
	EXPECT_EQ(conmon_client_register_monitoring_messages(h.client, ignore_result, nullptr, 2, 0, ignore_message),
		AUD_ERR_NOTCONN);
	EXPECT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1, ignore_message), AUD_ERR_NOTCONN);
	EXPECT_EQ(conmon_client_subscribe(h.client, ignore_result, nullptr, 2, "dev"), AUD_ERR_NOTCONN);
	EXPECT_EQ(conmon_client_subscribe_global(h.client, ignore_result, nullptr, 2), AUD_ERR_NOTCONN);
	// The flag is marked even though sending failed.
	EXPECT_TRUE(conmon_client_is_global_subscription_requested(h.client, 2));
	uint8_t body[8] = {};
	EXPECT_EQ(conmon_client_send_control_message(
				  h.client, ignore_result, nullptr, "dev", 0xFFFF, &platform_vendor, body, sizeof body, nullptr),
		AUD_ERR_NOTCONN);
	Bytes none;
	EXPECT_FALSE(h.server.receive(none, 20));
}

TEST(ConmonClientControl, ChannelsLeftOutOfTheFlagsAreNotInitialised)
{
	ClientHarness h;
	h.connect();
	for (uint16_t type : {1, 5, 7, 9})
	{
		// Types whose bits are absent from 0x15D fail with AUD_ERR_NOTINITIALISED, for both
		// registration and subscription.
		EXPECT_EQ(conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, type, 1, ignore_message),
			AUD_ERR_NOTINITIALISED)
			<< type;
		EXPECT_EQ(conmon_client_subscribe(h.client, nullptr, nullptr, type, "dev"), AUD_ERR_NOTINITIALISED) << type;
	}
	// Source values 0 and 1 are accepted elsewhere; 2 is refused as a bad parameter.
	// subscribe_global on type 9 reports AUD_ERR_INVALIDPARAMETER, not AUD_ERR_NOTINITIALISED, so
	// its parameter check comes first.
	EXPECT_EQ(conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 2, ignore_message),
		AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(conmon_client_subscribe_global(h.client, nullptr, nullptr, 9), AUD_ERR_INVALIDPARAMETER);
	Bytes none;
	EXPECT_FALSE(h.server.receive(none, 20));
}

TEST(ConmonClientControl, RegistrationOnTheWire)
{
	ClientHarness h;
	// The second connect argument is the server's capability value; 0x0001 lets requests carry the
	// no-response flag, while 0x0000 does not (see the next test).
	h.connect("this-pc", 0x0001);
	// Untracked, and the server understands the no-response flag.
	ASSERT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 3, 1, ignore_message), AUD_SUCCESS);
	Bytes req = h.expect_request(0x0300);
	// A registration is 16 bytes: the 10-byte head with 0xF000 in the flags word at offset 8, then
	// the channel type at 10 and the source at 12.
	Bytes want = head_only(0x1503, get16(req, 4), 0x0300, 0xF000, 16);
	put16(want, 10, 3);
	put16(want, 12, 1);
	EXPECT_EQ(req, want);

	// Tracked (a request id is asked for): no flag. A NULL handler deregisters.
	const conmon_request *id = nullptr;
	// Asking for a request id makes the request tracked, so the flags word stays 0. The null
	// handler turns the opcode into 0x0301.
	ASSERT_EQ(conmon_client_register_monitoring_messages(h.client, nullptr, &id, 3, 1, nullptr), AUD_SUCCESS);
	EXPECT_NE(id, nullptr);
	req = h.expect_request(0x0301);
	want = head_only(0x1503, get16(req, 4), 0x0301, 0, 16);
	put16(want, 10, 3);
	put16(want, 12, 1);
	EXPECT_EQ(req, want);
}

TEST(ConmonClientControl, NoResponseFlagOnlyWhenTheServerAllowsIt)
{
	ClientHarness h;
	h.connect("this-pc", 0x0000);
	ASSERT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 0, ignore_message), AUD_SUCCESS);
	EXPECT_EQ(get16(h.expect_request(0x0300), 8), 0);
}

TEST(ConmonClientControl, SubscriptionsOnTheWire)
{
	ClientHarness h;
	h.connect();
	ASSERT_EQ(conmon_client_subscribe_global(h.client, ignore_result, nullptr, 2), AUD_SUCCESS);
	Bytes req = h.expect_request(0x0310);
	// A global subscription is the same 14-byte prefix plus a lone NUL, 15 bytes; with the name
	// "abc" it grows to 14 + 3 + 1 = 18.
	Bytes want = head_only(0x1503, get16(req, 4), 0x0310, 0, 15);
	put16(want, 10, 2);
	EXPECT_EQ(req, want);
	EXPECT_TRUE(conmon_client_is_global_subscription_requested(h.client, 2));

	ASSERT_EQ(conmon_client_subscribe(h.client, ignore_result, nullptr, 3, "abc"), AUD_SUCCESS);
	req = h.expect_request(0x0310);
	want = head_only(0x1503, get16(req, 4), 0x0310, 0, 18);
	put16(want, 10, 3);
	put_text(want, 14, "abc");
	EXPECT_EQ(req, want);
}

TEST(ConmonClientControl, ControlMessageChecks)
{
	ClientHarness h;
	h.connect();
	// 1449 bytes is one over the 1448 limit and gives AUD_ERR_TRUNCATED. None of the three refused
	// calls sends anything.
	std::vector<uint8_t> big(1449, 0);
	EXPECT_EQ(conmon_client_send_control_message(
				  h.client, ignore_result, nullptr, "dev", 0xFFFF, &platform_vendor, big.data(), 1449, nullptr),
		AUD_ERR_TRUNCATED);
	EXPECT_EQ(conmon_client_send_control_message(
				  h.client, ignore_result, nullptr, "dev", 0xFFFF, &platform_vendor, big.data(), 7, nullptr),
		AUD_ERR_MSGSIZE);
	EXPECT_EQ(conmon_client_send_control_message(
				  h.client, ignore_result, nullptr, "dev", 0xFFFF, nullptr, big.data(), 8, nullptr),
		AUD_ERR_INVALIDPARAMETER);
	Bytes none;
	EXPECT_FALSE(h.server.receive(none, 20));

	// Another vendor's 7-byte body and a 1448-byte body are sent.
	EXPECT_EQ(conmon_client_send_control_message(
				  h.client, ignore_result, nullptr, "dev", 0xFFFF, &other_vendor, big.data(), 7, nullptr),
		AUD_SUCCESS);
	// Each control message is a 76-byte header plus the body: 83 bytes for 7, 1524 for 1448.
	EXPECT_EQ(h.expect_request(0x0400).size(), 76u + 7);
	EXPECT_EQ(conmon_client_send_control_message(
				  h.client, ignore_result, nullptr, "dev", 0xFFFF, &platform_vendor, big.data(), 1448, nullptr),
		AUD_SUCCESS);
	EXPECT_EQ(h.expect_request(0x0400).size(), 76u + 1448);
}

TEST(ConmonClientControl, ControlMessageOnTheWireAndItsResponse)
{
	ClientHarness h;
	h.connect();
	// Statics, because a captureless lambda is needed to convert to the plain callback pointer.
	static aud_error result = AUD_ERR_DONE;
	static const conmon_request *got = nullptr;
	const Bytes body = {0x00, 0x81, 0x00, 0x14, 0, 0, 0, 0, 0x00, 0x00, 0xBB, 0x80};
	const conmon_request *id = nullptr;
	aud_time timeout = {2, 0};
	ASSERT_EQ(conmon_client_send_control_message(
				  h.client,
				  [](conmon_client *, const conmon_request *r, aud_error e) {
					  got = r;
					  result = e;
				  },
				  &id, "studio-b", 0xFFFF, &platform_vendor, body.data(), body.size(), &timeout),
		AUD_SUCCESS);
	Bytes req = h.expect_request(0x0400);

	// Worked for this 12-byte body: the name field spans 20 to 52, and the big-endian length at 54
	// counts the 24-byte block from 52 plus the body, 36. The vendor id sits at 68 and the body at
	// 76, 88 bytes in all.
	Bytes want = head_only(0x1503, get16(req, 4), 0x0400, 0, 76 + body.size());
	put16(want, 10, 0); // named form
	put32(want, 12, 2); // timeout seconds
	put32(want, 16, 0); // microseconds
	put_text(want, 20, "studio-b");
	put_be16(want, 52, 0xFFFF);
	put_be16(want, 54, (uint16_t)(24 + body.size()));
	// seqnum, process id and device id stay zero for the server to fill
	std::memcpy(&want[52 + 16], platform_vendor.data, 8);
	std::copy(body.begin(), body.end(), want.begin() + 76);
	EXPECT_EQ(req, want);

	// A response status of 10 reaches the callback as AUD_ERR_TIMEDOUT, with the same request
	// pointer that was returned through id.
	h.server.send(head_only(0x1503, get16(req, 4), 0x0400, 10));
	h.pump();
	EXPECT_EQ(got, id);
	EXPECT_EQ(result, AUD_ERR_TIMEDOUT);

	// To the computer's own device (by name, or no name): the same route.
	ASSERT_EQ(conmon_client_send_control_message(
				  h.client, nullptr, nullptr, "this-pc", 0xFFFF, &platform_vendor, body.data(), body.size(), nullptr),
		AUD_SUCCESS);
	req = h.expect_request(0x0400);
	// A null timeout is sent as zero seconds.
	EXPECT_EQ(get32(req, 12), 0u);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(&req[20])), "this-pc");
	ASSERT_EQ(conmon_client_send_control_message(
				  h.client, nullptr, nullptr, nullptr, 0xFFFF, &platform_vendor, body.data(), body.size(), nullptr),
		AUD_SUCCESS);
	req = h.expect_request(0x0400);
	// A null name leaves the name field empty, its first byte 0.
	EXPECT_EQ(req[20], 0);
}

TEST(ConmonClientControl, HandlerStaysWhenTheSendFails)
{
	ClientHarness h;
	// Static for the same reason as above: the handler lambda cannot capture.
	static int calls = 0;
	EXPECT_EQ(
		conmon_client_register_monitoring_messages(h.client, nullptr, nullptr, 2, 1,
			[](conmon_client *, uint16_t, uint16_t, const conmon_message_head *, const uint8_t *, size_t) { calls++; }),
		AUD_ERR_NOTCONN);
	// Connect without losing the handler of a remote source (it was stored
	// before the send failed, and only a lost link drops it).
	h.connect();
	Instance remote{{7, 7, 7, 7, 7, 7, 7, 7}, 1};
	// A remote-source message on channel type 2 reaches the handler that was stored while the link
	// was still down.
	h.server.send(channel_message(2, 1, 0, conmon_message(remote, Bytes(8, 0))));
	h.pump();
	EXPECT_EQ(calls, 1);
}
