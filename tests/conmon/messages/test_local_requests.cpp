// Requests the client sends (built here, read by a server) against
// byte-exact fixtures written from the layouts.
#include <gtest/gtest.h>

#include "conmon/messages/conmon_local_connect.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_register.h"
#include "conmon/messages/conmon_local_send_message.h"
#include "conmon/messages/conmon_local_subscribe.h"
#include "conmon/messages/conmon_local_validate.h"
#include "conmon/messages/conmon_srate.h"
#include "fixture.h"

using namespace fixture;

namespace {

// Builds with fn into a buffer of exactly want.size() bytes followed by guard
// bytes, and checks the bytes, the reported length and the untouched guard.
template <typename Fn> void expect_built(const Bytes &want, Fn fn)
{
	// The builder is told only want.size(), so the 16 guard bytes of 0xEE after it must survive.
	Bytes buf(want.size() + 16, 0xEE);
	size_t length = 0;
	// An ASSERT here returns only from expect_built; the calling test goes on.
	ASSERT_EQ(fn(buf.data(), want.size(), &length), AUD_SUCCESS);
	EXPECT_EQ(length, want.size());
	EXPECT_EQ(Bytes(buf.begin(), buf.begin() + want.size()), want);
	EXPECT_EQ(Bytes(buf.begin() + want.size(), buf.end()), Bytes(16, 0xEE)) << "wrote past the message";
	// One byte less is refused without writing anything.
	Bytes small(want.size() - 1, 0xEE);
	EXPECT_EQ(fn(small.data(), small.size(), &length), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(small, Bytes(want.size() - 1, 0xEE));
}

// The 11-character client name used by the Connect fixtures.
const Bytes quendariset = ascii("Quendariset");

} // namespace

TEST(LocalRequests, HeadOnlyRequests)
{
	// Head fields are little-endian words at offsets 0, 2, 4, 6 and 8: version 0x1503 is written
	// 03 15, and the length 10 is written 0a 00.
	expect_built(hex("03 15 0a 00 00 00 00 00 00 00"), [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_head_only(b, n, 0x1503, 0, CONMON_LOCAL_OPCODE_NULL, 0, len);
	});
	expect_built(hex("03 15 0a 00 07 00 01 01 00 00"), [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_head_only(b, n, 0x1503, 7, CONMON_LOCAL_OPCODE_DISCONNECT, 0, len);
	});
	expect_built(hex("00 13 0a 00 00 00 30 03 00 00"), [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_head_only(b, n, 0x1300, 0, CONMON_LOCAL_OPCODE_CLEAR_REMOTE, 0, len);
	});

	// Read back: bytes 34 12 give seqnum 0x1234 and bytes 01 f0 give status 0xF001. Nine bytes are
	// one short of the head and are refused.
	Bytes m = hex("03 15 0a 00 34 12 00 04 01 f0");
	conmon_local_message_head head;
	ASSERT_EQ(conmon_local_message_head_read(m.data(), m.size(), &head), AUD_SUCCESS);
	EXPECT_EQ(head.version, 0x1503);
	EXPECT_EQ(head.length, 10);
	EXPECT_EQ(head.seqnum, 0x1234);
	EXPECT_EQ(head.opcode, 0x0400);
	EXPECT_EQ(head.status, 0xF001);
	EXPECT_EQ(conmon_local_message_head_read(m.data(), 9, &head), AUD_ERR_INVALIDDATA);

	// The setters rewrite only bytes 4-5 and 8-9 in place, as the expected bytes show; a 9-byte
	// buffer is refused.
	ASSERT_EQ(conmon_local_message_set_seqnum(m.data(), m.size(), 0x0102), AUD_SUCCESS);
	ASSERT_EQ(conmon_local_message_set_status(m.data(), m.size(), 0xF000), AUD_SUCCESS);
	EXPECT_EQ(m, hex("03 15 0a 00 02 01 00 04 00 f0"));
	EXPECT_EQ(conmon_local_message_set_seqnum(m.data(), 9, 1), AUD_ERR_INVALIDPARAMETER);
}

TEST(LocalRequests, ConnectAt1503Is44Bytes)
{
	// 44 = 10 head bytes + 11 name characters + 21 zeros filling a 32-byte name field + a 2-byte
	// timeout of 10, so the length field is 0x2c.
	const Bytes want = cat(cat(hex("03 15 2c 00 00 00 00 01 00 00"), cat(quendariset, zeros(21))), hex("0a 00"));
	ASSERT_EQ(want.size(), 44u);
	expect_built(want, [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_connect_request(b, n, 0x1503, 0, "Quendariset", 10, len);
	});
	EXPECT_EQ(conmon_local_message_validate(want.data(), want.size()), 0);

	conmon_local_connect_request req;
	ASSERT_EQ(conmon_local_read_connect_request(want.data(), want.size(), &req), AUD_SUCCESS);
	EXPECT_STREQ(req.client_name, "Quendariset");
	EXPECT_TRUE(req.has_timeout);
	EXPECT_EQ(req.timeout, 10);
}

TEST(LocalRequests, ConnectAt1300EndsAfterTheName)
{
	// At 0x1300 the name ends with its NUL and no timeout follows: 10 + 11 + 1 = 22. The timeout
	// argument 10 is dropped, and the reader reports no timeout.
	const Bytes want = cat(cat(hex("00 13 16 00 05 00 00 01 00 00"), quendariset), hex("00"));
	ASSERT_EQ(want.size(), 22u);
	expect_built(want, [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_connect_request(b, n, 0x1300, 5, "Quendariset", 10, len);
	});
	conmon_local_connect_request req;
	ASSERT_EQ(conmon_local_read_connect_request(want.data(), want.size(), &req), AUD_SUCCESS);
	EXPECT_STREQ(req.client_name, "Quendariset");
	EXPECT_FALSE(req.has_timeout);
}

TEST(LocalRequests, ConnectNameIsCutTo31Characters)
{
	std::string longName(40, 'n');
	Bytes buf(64, 0xEE);
	size_t len = 0;
	// A 40-character name is cut to 31 characters plus a NUL at bytes 10-41. At 0x1503 the message
	// keeps its 44 bytes; at 0x1300 it ends at 10 + 31 + 1 = 42.
	ASSERT_EQ(
		conmon_local_build_connect_request(buf.data(), buf.size(), 0x1503, 0, longName.c_str(), 0, &len), AUD_SUCCESS);
	EXPECT_EQ(len, 44u);
	EXPECT_EQ(Bytes(buf.begin() + 10, buf.begin() + 41), Bytes(31, 'n'));
	EXPECT_EQ(buf[41], 0);
	ASSERT_EQ(
		conmon_local_build_connect_request(buf.data(), buf.size(), 0x1300, 0, longName.c_str(), 0, &len), AUD_SUCCESS);
	EXPECT_EQ(len, 42u);
	EXPECT_EQ(buf[41], 0);

	// A request whose name fills its field without a NUL still reads as a
	// terminated 31-character name.
	Bytes m = cat(cat(hex("03 15 2c 00 00 00 00 01 00 00"), Bytes(32, 'z')), hex("00 00"));
	conmon_local_connect_request req;
	ASSERT_EQ(conmon_local_read_connect_request(m.data(), m.size(), &req), AUD_SUCCESS);
	EXPECT_EQ(std::string(req.client_name), std::string(31, 'z'));
	// A 0x1400 request cut before its timeout has none.
	ASSERT_EQ(conmon_local_read_connect_request(m.data(), 43, &req), AUD_SUCCESS);
	EXPECT_FALSE(req.has_timeout);
}

TEST(LocalRequests, RegisterAndDeregister)
{
	// 16 bytes: a head with opcode 0x0300, then channel type 2, source 1 and two zero bytes, each
	// a little-endian word.
	const Bytes reg = hex("03 15 10 00 00 00 00 03 00 00 | 02 00 01 00 00 00");
	expect_built(reg, [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_register_request(b, n, 0x1503, 0, 1, 2, 1, 0, len);
	});
	// At 0x1000 the body is the channel type alone, 14 bytes. The port 0x1234 handed to the
	// builder is not written, so the reader returns port 0.
	const Bytes old = hex("00 10 0e 00 09 00 01 03 00 00 | 04 00 00 00");
	expect_built(old, [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_register_request(b, n, 0x1000, 9, 0, 4, 0, 0x1234, len);
	});

	conmon_local_register_request req;
	ASSERT_EQ(conmon_local_read_register_request(reg.data(), reg.size(), &req), AUD_SUCCESS);
	EXPECT_TRUE(req.do_register);
	EXPECT_EQ(req.channel_type, 2);
	EXPECT_EQ(req.source, 1);
	ASSERT_EQ(conmon_local_read_register_request(old.data(), old.size(), &req), AUD_SUCCESS);
	EXPECT_FALSE(req.do_register);
	EXPECT_EQ(req.channel_type, 4);
	EXPECT_EQ(req.port, 0);
	// 15 bytes cut into the last body word, so the read fails.
	EXPECT_EQ(conmon_local_read_register_request(reg.data(), 15, &req), AUD_ERR_INVALIDDATA);
}

TEST(LocalRequests, SubscribeForAbcIs18Bytes)
{
	// 18 = 10 head bytes + 2 channel type bytes + 2 port bytes + "abc" and its NUL.
	const Bytes abc = hex("03 15 12 00 00 00 10 03 00 00 | 02 00 | 00 00 | 61 62 63 00");
	expect_built(abc, [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_subscribe_request(b, n, 0x1503, 0, CONMON_LOCAL_OPCODE_SUBSCRIBE, 2, "abc", 0, len);
	});
	// All devices: empty name, 15 bytes.
	const Bytes all = hex("03 15 0f 00 00 00 10 03 00 00 | 02 00 | 00 00 | 00");
	expect_built(all, [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_subscribe_request(b, n, 0x1503, 0, CONMON_LOCAL_OPCODE_SUBSCRIBE, 2, nullptr, 0, len);
	});
	// Below 0x1100: name at 12, no port.
	const Bytes old = hex("00 10 10 00 03 00 11 03 00 00 | 03 00 | 61 62 63 00");
	expect_built(old, [](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_subscribe_request(b, n, 0x1000, 3, CONMON_LOCAL_OPCODE_UNSUBSCRIBE, 3, "abc", 9, len);
	});
	Bytes buf(32);
	// An opcode of REGISTER is refused by the subscribe builder.
	EXPECT_EQ(conmon_local_build_subscribe_request(
				  buf.data(), buf.size(), 0x1503, 0, CONMON_LOCAL_OPCODE_REGISTER, 2, "abc", 0, nullptr),
		AUD_ERR_INVALIDPARAMETER);

	conmon_local_subscribe_request req;
	ASSERT_EQ(conmon_local_read_subscribe_request(abc.data(), abc.size(), &req), AUD_SUCCESS);
	EXPECT_TRUE(req.subscribe);
	EXPECT_EQ(req.channel_type, 2);
	EXPECT_STREQ(req.device_name, "abc");
	ASSERT_EQ(conmon_local_read_subscribe_request(all.data(), all.size(), &req), AUD_SUCCESS);
	EXPECT_STREQ(req.device_name, "");
	ASSERT_EQ(conmon_local_read_subscribe_request(old.data(), old.size(), &req), AUD_SUCCESS);
	EXPECT_FALSE(req.subscribe);
	EXPECT_EQ(req.channel_type, 3);
	EXPECT_EQ(req.port, 0);
	EXPECT_STREQ(req.device_name, "abc");
	// A name cut by the end of the datagram is refused.
	EXPECT_EQ(conmon_local_read_subscribe_request(abc.data(), 17, &req), AUD_ERR_INVALIDDATA);
}

TEST(LocalRequests, SendMessageNamedForm)
{
	// SRATE_CONTROL query to "dev1", response timeout 2 s, first word 0xFFFF,
	// platform vendor id.
	const Bytes body = hex("07 34 00 81 00 00 00 00 | 00 00 00 00 | 00 00 00 00");
	// Named form layout: head at 0-9, channel type at 10-11, timeout seconds at 12-15 and
	// microseconds at 16-19 (little-endian, 2 and 0), 32-byte name field at 20-51, 24-byte
	// big-endian ConMon head at 52-75 with length 0x28 = 40, and body at 76-91.
	const Bytes want = cat(cat(cat(cat(hex("03 15 5c 00 00 00 00 04 00 00 | 00 00 | 02 00 00 00 | 00 00 00 00"),
									   cat(ascii("dev1"), zeros(28))),
								   hex("ff ff 00 28 00 00 00 00 | 00 00 00 00 00 00 00 00")),
							   hex("41 75 64 69 6e 61 74 65")),
		body);
	ASSERT_EQ(want.size(), 92u);
	conmon_vendor_id vendor;
	std::memcpy(vendor.data, conmon_platform_vendor_id, 8);
	expect_built(want, [&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_send_message_request(
			b, n, 0x1503, 0, 0, 2, 0, "dev1", 0xFFFF, &vendor, body.data(), body.size(), len);
	});
	EXPECT_EQ(conmon_local_message_validate(want.data(), want.size()), 0);

	conmon_local_send_message_request req;
	ASSERT_EQ(conmon_local_read_send_message_request(want.data(), want.size(), &req), AUD_SUCCESS);
	EXPECT_EQ(req.channel_type, 0);
	EXPECT_EQ(req.timeout_seconds, 2u);
	EXPECT_EQ(req.timeout_microseconds, 0u);
	EXPECT_STREQ(req.device_name, "dev1");
	EXPECT_EQ(req.head.first_word, 0xFFFF);
	EXPECT_EQ(req.head.length, 40);
	EXPECT_TRUE(conmon_vendor_id_is_platform(&req.head.vendor_id));
	// The reader points into the datagram: the message starts at offset 52 and spans 24 head bytes
	// + 16 body bytes = 40.
	EXPECT_EQ(req.message, want.data() + 52);
	EXPECT_EQ(req.message_length, 40u);
	ASSERT_EQ(req.body_length, 16u);
	EXPECT_EQ(Bytes(req.body, req.body + 16), body);
}

TEST(LocalRequests, SendMessageChannelFormAndLimits)
{
	conmon_vendor_id vendor = {{1, 2, 3, 4, 5, 6, 7, 8}};
	const Bytes body = hex("aa bb");
	// The channel form has no timeout or name fields: 10 head + 2 channel type + 24 ConMon head +
	// 2 body = 38 (0x26), and the ConMon length is 26 (0x1a). "ignored" and the two 9 arguments
	// leave no bytes.
	const Bytes want = hex("03 15 26 00 01 00 00 04 00 00 | 02 00 | 12 34 00 1a 00 00 00 00 "
						   "00 00 00 00 00 00 00 00 | 01 02 03 04 05 06 07 08 | aa bb");
	expect_built(want, [&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_send_message_request(
			b, n, 0x1503, 1, 2, 9, 9, "ignored", 0x1234, &vendor, body.data(), body.size(), len);
	});
	conmon_local_send_message_request req;
	ASSERT_EQ(conmon_local_read_send_message_request(want.data(), want.size(), &req), AUD_SUCCESS);
	EXPECT_EQ(req.channel_type, 2);
	EXPECT_EQ(req.body_length, 2u);

	// A body of 1448 bytes fits; 1449 is refused and nothing is written.
	Bytes big(1449, 0x55);
	Bytes buf(CONMON_LOCAL_MESSAGE_MAX, 0xEE);
	size_t len = 0;
	EXPECT_EQ(conmon_local_build_send_message_request(
				  buf.data(), buf.size(), 0x1503, 0, 0, 0, 0, nullptr, 0xFFFF, &vendor, big.data(), 1448, &len),
		AUD_SUCCESS);
	// 76 bytes of named-form framing (10 + 2 + 4 + 4 + 32 + 24) plus the 1448-byte body.
	EXPECT_EQ(len, 76u + 1448u);
	Bytes untouched(CONMON_LOCAL_MESSAGE_MAX, 0xEE);
	EXPECT_EQ(conmon_local_build_send_message_request(untouched.data(), untouched.size(), 0x1503, 0, 0, 0, 0, nullptr,
				  0xFFFF, &vendor, big.data(), 1449, &len),
		AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(untouched, Bytes(CONMON_LOCAL_MESSAGE_MAX, 0xEE));

	// A carried message announcing less than its own head is refused by the reader.
	Bytes bad = want;
	// Offset 14 is the ConMon length word in the channel form, after 10 head bytes, 2 channel type
	// bytes and the first word; 23 is one below the 24-byte head.
	be16(bad, 14, 23);
	EXPECT_EQ(conmon_local_read_send_message_request(bad.data(), bad.size(), &req), AUD_ERR_INVALIDDATA);
	// 27 is one more than the 26 bytes actually carried (24 head + 2 body), and it is refused as
	// well.
	be16(bad, 14, 27);
	EXPECT_EQ(conmon_local_read_send_message_request(bad.data(), bad.size(), &req), AUD_ERR_INVALIDDATA);
}
