// Responses and events the client reads (built by a server) against
// byte-exact fixtures written from the layouts.
#include <gtest/gtest.h>

#include "conmon/messages/conmon_local_channel_message.h"
#include "conmon/messages/conmon_local_connect.h"
#include "conmon/messages/conmon_local_device_name.h"
#include "conmon/messages/conmon_local_validate.h"
#include "conmon/messages/conmon_networks.h"
#include "conmon/messages/conmon_subscription.h"
#include "fixture.h"

using namespace fixture;

namespace {

// Connect response at 0x1503: flags 1, "PC-1", "example.local", own instance
// id 11..18/0x0203, two 36-byte records at 324, two further values.
Bytes connect_1503()
{
	// Total 396 is the 324-byte fixed part plus two 36-byte records. The last argument, 0x0042, is
	// passed again to the builder below, so the rebuilt head can match these bytes.
	Bytes m = local(0x1503, 0x0100, 1, 396, 0x0042);
	// Server flags word at offset 10, read back as r.server_flags.
	le16(m, 10, 0x0001);
	// The device name field runs from 12 to 44. The long-name case below fills all 32 bytes of it.
	text(m, 12, "PC-1");
	text(m, 44, "example.local");
	// Instance id: the 8-byte device id at 300, then the process id at 308.
	put(m, 300, hex("11 12 13 14 15 16 17 18"));
	le16(m, 308, 0x0203);
	// Record count, record size and record offset (310, 312, 314) are all a reader has to find the
	// records. The edge-case test changes each one.
	le16(m, 310, 2);
	le16(m, 312, 36);
	le16(m, 314, 324);
	// Two additional values at 316 and 320. The 0x1300 case shows they are read only at later
	// versions.
	le32(m, 316, 0xA1A2A3A4);
	le32(m, 320, 0xB1B2B3B4);
	for (int i = 0; i < 2; i++)
	{
		// Record i starts at 324 + 36*i, so record 1 starts at 360.
		size_t r = 324 + 36 * i;
		le32(m, r + 0, 7 + i);          // interface index
		le32(m, r + 4, 0x0A000000 + i); // A
		le16(m, r + 8, 0x0B00 + i);     // B
		put(m, r + 10, hex("c0 c1 c2 c3 c4 c5"));
		le32(m, r + 16, 0xD0 + i);
		le32(m, r + 20, 0xE0 + i);
		le32(m, r + 24, 0xF0 + i);
		le32(m, r + 28, 0x60 + i);
		le32(m, r + 32, 0x70 + i);
	}
	return m;
}

// The same below 0x1200: 56-byte fixed part, 88-byte records.
Bytes connect_1100()
{
	// 56 + 2*88 = 232 bytes. There is no flags word and no domain field, so the reader reports
	// flags 0 and an empty domain.
	Bytes m = local(0x1100, 0x0100, 1, 56 + 2 * 88, 0x0042);
	text(m, 12, "PC-1");
	// The instance id follows the 32-byte name directly: device id at 44..51, process id at 52,
	// count at 54.
	put(m, 44, hex("11 12 13 14 15 16 17 18"));
	le16(m, 52, 0x0203);
	le16(m, 54, 2);
	for (int i = 0; i < 2; i++)
	{
		// Records start at 56 + 88*i. Only bytes 64..87 of each record are written; the first 64
		// stay zero. Here the 6-byte value comes before B, and a, g and h have no place.
		size_t r = 56 + 88 * i;
		le32(m, r + 64, 7 + i);
		put(m, r + 68, hex("c0 c1 c2 c3 c4 c5"));
		le16(m, r + 74, 0x0B00 + i);
		le32(m, r + 76, 0xD0 + i);
		le32(m, r + 80, 0xE0 + i);
		le32(m, r + 84, 0xF0 + i);
	}
	return m;
}

// Checks record i against the fixture values. With old set, a, g and h must be zero, because the
// layout below 0x1200 does not carry them.
void expect_network(const conmon_network &n, int i, bool old)
{
	EXPECT_EQ(n.interface_index, 7u + i);
	EXPECT_EQ(n.a, old ? 0u : 0x0A000000u + i);
	EXPECT_EQ(n.b, 0x0B00 + i);
	EXPECT_EQ(Bytes(n.c, n.c + 6), hex("c0 c1 c2 c3 c4 c5"));
	EXPECT_EQ(n.d, 0xD0u + i);
	EXPECT_EQ(n.e, 0xE0u + i);
	EXPECT_EQ(n.f, 0xF0u + i);
	EXPECT_EQ(n.g, old ? 0u : 0x60u + i);
	EXPECT_EQ(n.h, old ? 0u : 0x70u + i);
}

// Fills the buffer with 0xEE before building. Any byte the builder fails to write then differs
// from the fixture's zero padding. The buffer is cut to the length the builder reports.
Bytes built(std::function<aud_error(uint8_t *, size_t, size_t *)> fn, size_t room = 1024)
{
	Bytes buf(room, 0xEE);
	size_t len = 0;
	EXPECT_EQ(fn(buf.data(), buf.size(), &len), AUD_SUCCESS);
	buf.resize(len);
	return buf;
}

} // namespace

TEST(LocalResponses, ConnectResponseAt1503WithTwoRecords)
{
	const Bytes m = connect_1503();
	// A result of 0 is the OK outcome of the validation table.
	ASSERT_EQ(conmon_local_message_validate(m.data(), m.size()), 0);
	conmon_local_connect_response r;
	ASSERT_EQ(conmon_local_read_connect_response(m.data(), m.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(r.server_flags, 1);
	EXPECT_STREQ(r.device_name, "PC-1");
	EXPECT_STREQ(r.dns_domain_name, "example.local");
	EXPECT_EQ(Bytes(r.instance_id.device_id.data, r.instance_id.device_id.data + 8), hex("11 12 13 14 15 16 17 18"));
	EXPECT_EQ(r.instance_id.process_id, 0x0203);
	EXPECT_EQ(r.additional[0], 0xA1A2A3A4u);
	EXPECT_EQ(r.additional[1], 0xB1B2B3B4u);
	ASSERT_EQ(r.networks.count, 2u);
	expect_network(r.networks.networks[0], 0, false);
	expect_network(r.networks.networks[1], 1, false);

	// The server side builds exactly these bytes.
	EXPECT_EQ(built([&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_connect_response(b, n, 0x1503, 0x0042, &r, len);
	}),
		m);
}

TEST(LocalResponses, ConnectResponseOldLayout)
{
	const Bytes m = connect_1100();
	ASSERT_EQ(conmon_local_message_validate(m.data(), m.size()), 0);
	conmon_local_connect_response r;
	ASSERT_EQ(conmon_local_read_connect_response(m.data(), m.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(r.server_flags, 0);
	EXPECT_STREQ(r.device_name, "PC-1");
	EXPECT_STREQ(r.dns_domain_name, "");
	EXPECT_EQ(r.instance_id.process_id, 0x0203);
	EXPECT_EQ(r.instance_id.device_id.data[7], 0x18);
	EXPECT_EQ(r.additional[0], 0u);
	ASSERT_EQ(r.networks.count, 2u);
	expect_network(r.networks.networks[0], 0, true);
	expect_network(r.networks.networks[1], 1, true);

	EXPECT_EQ(built([&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_connect_response(b, n, 0x1100, 0x0042, &r, len);
	}),
		m);
}

// r is reused across reads, so each check also shows that a read resets entries it does not fill.
TEST(LocalResponses, ConnectResponseRecordEdgeCases)
{
	conmon_local_connect_response r;
	// Three records announced: read as two.
	Bytes three = connect_1503();
	// 432 = 324 + 3*36. The length word at offset 2 is updated so validation accepts the message,
	// yet the reader keeps only two entries.
	three.resize(432);
	le16(three, 2, 432);
	le16(three, 310, 3);
	ASSERT_EQ(conmon_local_message_validate(three.data(), three.size()), 0);
	ASSERT_EQ(conmon_local_read_connect_response(three.data(), three.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(r.networks.count, 2u);
	expect_network(r.networks.networks[1], 1, false);

	// Record size 20: count kept (capped at 2), both entries all zero.
	Bytes small = connect_1503();
	// A record size of 20 is below the 36 the layout needs. The count is still reported, but no
	// record bytes are read.
	le16(small, 312, 20);
	ASSERT_EQ(conmon_local_read_connect_response(small.data(), small.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(r.networks.count, 2u);
	conmon_network zero = {};
	EXPECT_EQ(std::memcmp(&r.networks.networks[0], &zero, sizeof zero), 0);
	EXPECT_EQ(std::memcmp(&r.networks.networks[1], &zero, sizeof zero), 0);

	// Records announced beyond the message are not read (unvalidated input).
	Bytes cut = connect_1503();
	// 370 bytes holds record 0 (324..359) whole but only 10 bytes of record 1. Only record 0 is
	// read.
	cut.resize(324 + 36 + 10);
	ASSERT_EQ(conmon_local_read_connect_response(cut.data(), cut.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(r.networks.networks[0].interface_index, 7u);
	EXPECT_EQ(std::memcmp(&r.networks.networks[1], &zero, sizeof zero), 0);
	// An offset of 0xFFF0 lies past the end. The read still succeeds, and entry 0 drops from the 7
	// of the previous read to zero.
	le16(cut, 314, 0xFFF0);
	ASSERT_EQ(conmon_local_read_connect_response(cut.data(), cut.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(r.networks.networks[0].interface_index, 0u);

	// 0x1300: bytes 316..323 are not read.
	Bytes v13 = connect_1503();
	// Version word at offset 0. The additional values read as zero even though their bytes are
	// still present.
	le16(v13, 0, 0x1300);
	ASSERT_EQ(conmon_local_read_connect_response(v13.data(), v13.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(r.additional[0], 0u);
	EXPECT_EQ(r.additional[1], 0u);
	EXPECT_EQ(r.networks.count, 2u);

	// Too short for the fixed part.
	EXPECT_EQ(conmon_local_read_connect_response(v13.data(), 315, &r), AUD_ERR_INVALIDDATA);
	// The old layout's fixed part is 56 bytes. The temporary from connect_1100 lives until the end
	// of the full expression.
	EXPECT_EQ(conmon_local_read_connect_response(connect_1100().data(), 55, &r), AUD_ERR_INVALIDDATA);
	// A device name filling its field reads as 31 characters.
	Bytes longname = connect_1503();
	// 32 bytes with no NUL: the reader keeps 31 characters and terminates the string.
	put(longname, 12, Bytes(32, 'q'));
	ASSERT_EQ(conmon_local_read_connect_response(longname.data(), longname.size(), &r), AUD_SUCCESS);
	EXPECT_EQ(std::string(r.device_name), std::string(31, 'q'));
}

TEST(LocalResponses, NetworksChanged)
{
	// Status 2 is an event. Fixed part of 16 bytes: count at 10, record size 36 at 12, record
	// offset 16 at 14. The one record uses the same field layout as the connect records.
	Bytes m = local(0x1503, 0x0500, 2, 16 + 36);
	le16(m, 10, 1);
	le16(m, 12, 36);
	le16(m, 14, 16);
	le32(m, 16, 7);
	le32(m, 20, 0x0A000000);
	le16(m, 24, 0x0B00);
	put(m, 26, hex("c0 c1 c2 c3 c4 c5"));
	le32(m, 32, 0xD0);
	le32(m, 36, 0xE0);
	le32(m, 40, 0xF0);
	le32(m, 44, 0x60);
	le32(m, 48, 0x70);
	ASSERT_EQ(conmon_local_message_validate(m.data(), m.size()), 0);
	conmon_networks n;
	ASSERT_EQ(conmon_local_read_networks_changed(m.data(), m.size(), &n), AUD_SUCCESS);
	ASSERT_EQ(n.count, 1u);
	expect_network(n.networks[0], 0, false);
	EXPECT_EQ(built([&](uint8_t *b, size_t s, size_t *len) {
		return conmon_local_build_networks_changed(b, s, 0x1503, &n, len);
	}),
		m);

	// Below 0x1200 the fixed part is 12 bytes with the count at 10. It is followed by one 88-byte
	// record whose fields start at record offset 64, as in connect_1100.
	Bytes old = local(0x1000, 0x0500, 2, 12 + 88);
	le16(old, 10, 1);
	le32(old, 12 + 64, 7);
	put(old, 12 + 68, hex("c0 c1 c2 c3 c4 c5"));
	le16(old, 12 + 74, 0x0B00);
	le32(old, 12 + 76, 0xD0);
	le32(old, 12 + 80, 0xE0);
	le32(old, 12 + 84, 0xF0);
	conmon_networks o;
	ASSERT_EQ(conmon_local_read_networks_changed(old.data(), old.size(), &o), AUD_SUCCESS);
	ASSERT_EQ(o.count, 1u);
	expect_network(o.networks[0], 0, true);
	EXPECT_EQ(built([&](uint8_t *b, size_t s, size_t *len) {
		return conmon_local_build_networks_changed(b, s, 0x1000, &o, len);
	}),
		old);

	// n and o differ in a, g and h, so they must compare unequal.
	EXPECT_FALSE(conmon_networks_equal(&n, &o));
	conmon_networks copy;
	ASSERT_EQ(conmon_local_read_networks_changed(m.data(), m.size(), &copy), AUD_SUCCESS);
	EXPECT_TRUE(conmon_networks_equal(&n, &copy));
	// 15 bytes is one short of the 16-byte fixed part.
	EXPECT_EQ(conmon_local_read_networks_changed(m.data(), 15, &n), AUD_ERR_INVALIDDATA);
}

TEST(LocalResponses, SubscriptionListAcrossVersions)
{
	// Subscribe response at 0x1503: receive list with two records.
	Bytes m = local(0x1503, 0x0310, 1, 16 + 2 * 72, 9);
	// Count at 10. The kind word at 12 reads back as a nonzero kind.
	le16(m, 10, 2);
	le16(m, 12, 1);
	size_t r = 16;
	// Per-record flag byte at +0. Record 1 has flag byte 0 and reads as mask 0x03; this record's
	// 0x03 adds 0x08 and 0x10.
	m[r] = 0x03;
	// Record fields: channel type +2, 32-byte name +4, device id +36, process id +44, status +46,
	// one-byte values +50 and +51, then a 20-byte address +52..+71 that fills the 72 bytes.
	le16(m, r + 2, 2);
	text(m, r + 4, "amp-1");
	put(m, r + 36, hex("21 22 23 24 25 26 27 28"));
	le16(m, r + 44, 0x0304);
	le16(m, r + 46, 0x0011);
	m[r + 50] = 0x5A;
	m[r + 51] = 0xA5;
	// Address bytes are 0x80 + i, so address[19] is 0x93.
	for (int i = 0; i < 20; i++)
		m[r + 52 + i] = static_cast<uint8_t>(0x80 + i);
	// Record 1 sets only type, name and status, so its process id reads as zero.
	r = 16 + 72;
	le16(m, r + 2, 2);
	text(m, r + 4, "amp-2");
	le16(m, r + 46, 0x0010);
	ASSERT_EQ(conmon_local_message_validate(m.data(), m.size()), 0);

	conmon_subscription_list list;
	ASSERT_EQ(conmon_local_read_subscription_list(m.data(), m.size(), &list), AUD_SUCCESS);
	EXPECT_EQ(list.count, 2);
	EXPECT_NE(list.kind, 0);
	conmon_subscription s[2];
	ASSERT_EQ(conmon_subscription_list_get_record(&list, 0, &s[0]), AUD_SUCCESS);
	EXPECT_EQ(s[0].mask, 0x01u | 0x02u | 0x08u | 0x10u);
	EXPECT_EQ(s[0].channel_type, 2);
	EXPECT_STREQ(s[0].device_name, "amp-1");
	EXPECT_EQ(s[0].instance_id.process_id, 0x0304);
	EXPECT_EQ(s[0].instance_id.device_id.data[0], 0x21);
	EXPECT_EQ(s[0].status, 0x0011);
	EXPECT_EQ(s[0].value1, 0x5A);
	EXPECT_EQ(s[0].value2, 0xA5);
	EXPECT_EQ(s[0].address[19], 0x93);
	ASSERT_EQ(conmon_subscription_list_get_record(&list, 1, &s[1]), AUD_SUCCESS);
	EXPECT_EQ(s[1].mask, 0x03u);
	EXPECT_STREQ(s[1].device_name, "amp-2");
	EXPECT_EQ(s[1].status, 0x0010);
	EXPECT_EQ(s[1].instance_id.process_id, 0);
	// Index 2 equals the count and is rejected.
	EXPECT_EQ(conmon_subscription_list_get_record(&list, 2, &s[1]), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(built([&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_subscription_list(b, n, 0x1503, 9, 0x0310, 1, s, 2, len);
	}),
		m);

	// At 0x1200 the one-byte values are not read.
	Bytes v12 = m;
	// At 0x1200 the address flag still gives mask bit 0x10; only the two one-byte values drop out.
	le16(v12, 0, 0x1200);
	ASSERT_EQ(conmon_local_read_subscription_list(v12.data(), v12.size(), &list), AUD_SUCCESS);
	ASSERT_EQ(conmon_subscription_list_get_record(&list, 0, &s[0]), AUD_SUCCESS);
	EXPECT_EQ(s[0].value1, 0);
	EXPECT_EQ(s[0].value2, 0);
	EXPECT_EQ(s[0].mask & 0x10u, 0x10u);

	// Below 0x1100: 48-byte records after 12 bytes, kind taken as nonzero,
	// flag bit 1 means nothing.
	Bytes old = local(0x1000, 0x0521, 2, 12 + 48);
	le16(old, 10, 1);
	old[12] = 0x03;
	le16(old, 14, 2);
	text(old, 16, "amp-1");
	put(old, 48, hex("21 22 23 24 25 26 27 28"));
	le16(old, 56, 0x0304);
	le16(old, 58, 0x0012);
	ASSERT_EQ(conmon_local_message_validate(old.data(), old.size()), 0);
	ASSERT_EQ(conmon_local_read_subscription_list(old.data(), old.size(), &list), AUD_SUCCESS);
	EXPECT_EQ(list.count, 1);
	EXPECT_NE(list.kind, 0);
	ASSERT_EQ(conmon_subscription_list_get_record(&list, 0, &s[0]), AUD_SUCCESS);
	EXPECT_EQ(s[0].mask, 0x01u | 0x02u | 0x08u);
	EXPECT_EQ(s[0].status, 0x0012);
	EXPECT_EQ(s[0].instance_id.process_id, 0x0304);
	// Built back without the address flag the old layout cannot carry.
	Bytes rebuilt = built([&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_subscription_list(b, n, 0x1000, 0, 0x0521, 1, s, 1, len);
	});
	Bytes want = old;
	want[12] = 0x01;
	EXPECT_EQ(rebuilt, want);

	// A transmit-metering list has kind zero; a count beyond the message is
	// read as the records present.
	Bytes tx = local(0x1503, 0x0521, 2, 16 + 72);
	// A count of 5, but 88 bytes hold only one 72-byte record after the 16-byte fixed part, so the
	// count reads as 1.
	le16(tx, 10, 5);
	ASSERT_EQ(conmon_local_read_subscription_list(tx.data(), tx.size(), &list), AUD_SUCCESS);
	EXPECT_EQ(list.kind, 0);
	EXPECT_EQ(list.count, 1);
	// 15 bytes is short of the 16-byte fixed part.
	EXPECT_EQ(conmon_local_read_subscription_list(tx.data(), 15, &list), AUD_ERR_INVALIDDATA);
}

TEST(LocalResponses, ChannelMessages)
{
	// Channel Message, status channel, source 1, domain condition 3, carrying
	// a 2-byte body.
	Bytes conmon = hex("ff ff 00 1a 00 05 00 06 | 01 02 03 04 05 06 07 08 | 41 75 64 69 6e 61 74 65 | be ef");
	// Local head: version 0x1503, length 0x2a = 42 = 16 + 26, opcode 0x0510 at 6, status 2 at 8.
	// Channel type 2 is at 10 and source 1 at 12. Byte 15 holds 0x07, from which the reader gets
	// condition 3.
	Bytes m = cat(hex("03 15 2a 00 00 00 10 05 02 00 | 02 00 01 00 00 07"), conmon);
	ASSERT_EQ(conmon_local_message_validate(m.data(), m.size()), 0);
	conmon_local_channel_message c;
	ASSERT_EQ(conmon_local_read_channel_message(m.data(), m.size(), &c), AUD_SUCCESS);
	EXPECT_FALSE(c.named);
	EXPECT_EQ(c.channel_type, 2);
	EXPECT_EQ(c.source, 1);
	EXPECT_EQ(c.domain_condition, 3);
	EXPECT_EQ(c.head.length, 26);
	EXPECT_EQ(c.head.seqnum, 5);
	EXPECT_EQ(c.head.source.process_id, 6);
	EXPECT_EQ(c.head.source.device_id.data[7], 8);
	EXPECT_TRUE(conmon_vendor_id_is_platform(&c.head.vendor_id));
	ASSERT_EQ(c.body_length, 2u);
	EXPECT_EQ(c.body[0], 0xbe);
	Bytes want = m;
	want[15] = 0x03; // only the condition bits are written
	EXPECT_EQ(built([&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_channel_message(b, n, 0x1503, 2, 1, 3, conmon.data(), conmon.size(), len);
	}),
		want);

	// Named Channel Message from "amp-1".
	Bytes named =
		cat(cat(hex("03 15 4a 00 00 00 11 05 02 00 | 02 00 01 00 00 00"), cat(ascii("amp-1"), zeros(27))), conmon);
	ASSERT_EQ(named.size(), 0x4au);
	ASSERT_EQ(conmon_local_message_validate(named.data(), named.size()), 0);
	ASSERT_EQ(conmon_local_read_channel_message(named.data(), named.size(), &c), AUD_SUCCESS);
	EXPECT_TRUE(c.named);
	EXPECT_STREQ(c.sender_name, "amp-1");
	EXPECT_EQ(c.domain_condition, 0);
	// c.message points into the input buffer itself, not into a copy.
	EXPECT_EQ(c.message, named.data() + 48);
	EXPECT_EQ(c.body_length, 2u);
	EXPECT_EQ(built([&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_named_channel_message(b, n, 0x1503, 2, 1, "amp-1", conmon.data(), conmon.size(), len);
	}),
		named);

	// The carried message may already sit in the buffer where it belongs.
	Bytes in_place(named.size(), 0xEE);
	std::memcpy(in_place.data() + 48, conmon.data(), conmon.size());
	size_t len = 0;
	ASSERT_EQ(conmon_local_build_named_channel_message(
				  in_place.data(), in_place.size(), 0x1503, 2, 1, "amp-1", in_place.data() + 48, conmon.size(), &len),
		AUD_SUCCESS);
	EXPECT_EQ(in_place, named);

	// A carried message shorter than its head passes validation but is not read.
	Bytes bad = m;
	// Offset 18 is the carried length word (16 + 2). Zero is below the 24-byte ConMon head:
	// validation still accepts it, but the reader rejects it.
	be16(bad, 18, 0);
	EXPECT_EQ(conmon_local_message_validate(bad.data(), bad.size()), 0);
	EXPECT_EQ(conmon_local_read_channel_message(bad.data(), bad.size(), &c), AUD_ERR_INVALIDDATA);
	// 47 bytes ends before offset 48, where the carried message begins.
	EXPECT_EQ(conmon_local_read_channel_message(named.data(), 47, &c), AUD_ERR_INVALIDDATA);
	// A carried message that leaves room after it: the body is what its head announces.
	Bytes longer = cat(m, hex("00 00 00"));
	// The local length grows by 3, but the body stays 2 bytes because the carried head still says
	// 26.
	le16(longer, 2, static_cast<uint16_t>(longer.size()));
	ASSERT_EQ(conmon_local_read_channel_message(longer.data(), longer.size(), &c), AUD_SUCCESS);
	EXPECT_EQ(c.body_length, 2u);
}

TEST(LocalResponses, NamesAndDomain)
{
	// Length 0x2a = 42 = 10 + a 32-byte name field. Opcode 0x0501, status 2.
	Bytes m = cat(hex("03 15 2a 00 00 00 01 05 02 00"), cat(ascii("studio-pc"), zeros(23)));
	char name[CONMON_NAME_SIZE];
	ASSERT_EQ(conmon_local_read_device_name(m.data(), m.size(), name), AUD_SUCCESS);
	EXPECT_STREQ(name, "studio-pc");
	EXPECT_EQ(built([&](uint8_t *b, size_t n, size_t *len) {
		// The arguments 0, 0x0501 and 2 become bytes 4..5, the opcode and the status.
		return conmon_local_build_device_name(b, n, 0x1503, 0, 0x0501, 2, "studio-pc", len);
	}),
		m);
	Bytes full = cat(hex("03 15 2a 00 04 00 00 02 01 00"), Bytes(32, 'x'));
	ASSERT_EQ(conmon_local_read_device_name(full.data(), full.size(), name), AUD_SUCCESS);
	EXPECT_EQ(std::string(name), std::string(31, 'x'));
	// Bytes of the field beyond the message count as absent.
	ASSERT_EQ(conmon_local_read_device_name(full.data(), 14, name), AUD_SUCCESS);
	EXPECT_STREQ(name, "xxxx");

	// Length 0x010a = 266 = 10 + a 256-byte domain field. Opcode 0x0502.
	Bytes dns = cat(hex("03 15 0a 01 00 00 02 05 02 00"), cat(ascii("corp.example"), zeros(244)));
	ASSERT_EQ(dns.size(), 266u);
	char domain[CONMON_DNS_DOMAIN_NAME_SIZE];
	ASSERT_EQ(conmon_local_read_dns_domain_name(dns.data(), dns.size(), domain), AUD_SUCCESS);
	EXPECT_STREQ(domain, "corp.example");
	EXPECT_EQ(built([&](uint8_t *b, size_t n, size_t *len) {
		return conmon_local_build_dns_domain_name_changed(b, n, 0x1503, "corp.example", len);
	}),
		dns);
	// The 42-byte device-name message is far short of the 266 bytes a domain read needs.
	EXPECT_EQ(conmon_local_read_dns_domain_name(m.data(), m.size(), domain), AUD_ERR_INVALIDDATA);
}
