// Status and control bodies against byte-exact fixtures written from the
// layouts (all big-endian).
#include <gtest/gtest.h>

#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_interface_status.h"
#include "conmon/messages/conmon_manf_versions.h"
#include "conmon/messages/conmon_message_head.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_vendor_id.h"
#include "fixture.h"

using namespace fixture;

namespace {

// A buffer full of stale bytes, to show that builders write every byte of
// their body and nothing beyond it.
Bytes stale(size_t n)
{
	return Bytes(n, 0xEE);
}

Bytes head_of(const Bytes &b, size_t n)
{
	return Bytes(b.begin(), b.begin() + n);
}

Bytes tail_of(const Bytes &b, size_t n)
{
	return Bytes(b.begin() + n, b.end());
}

// CLOCKING_STATUS with an extension block at 48 whose state field (at +30)
// holds 3.
Bytes clocking_status(uint16_t version)
{
	// Layout as the tests below read it: version at 0, type at 2, sync-to-external word at 12,
	// preferred byte at 14, 6-byte clock id at 20 and leader clock id at 28, extension offset word
	// at 46.
	Bytes b(80, 0);
	be16(b, 0, version);
	be16(b, 2, 0x0020);
	be16(b, 12, 1);
	b[14] = 0x7F;
	put(b, 20, hex("00 1d c1 00 00 01"));
	put(b, 28, hex("00 1d c1 00 00 02"));
	be16(b, 46, 48);
	// Extension offset 48 plus field offset 30 puts the state word at 78–79, so the 80-byte body
	// ends exactly after it.
	be16(b, 78, 3);
	return b;
}

} // namespace

TEST(StatusBodies, PlatformVendorId)
{
	EXPECT_EQ(Bytes(conmon_platform_vendor_id, conmon_platform_vendor_id + 8), hex("41 75 64 69 6e 61 74 65"));
	conmon_vendor_id v = {{0x41, 0x75, 0x64, 0x69, 0x6e, 0x61, 0x74, 0x65}};
	EXPECT_TRUE(conmon_vendor_id_is_platform(&v));
	// Only the last of the eight bytes changes, so the check compares the whole identifier rather
	// than a prefix.
	v.data[7] = 0;
	EXPECT_FALSE(conmon_vendor_id_is_platform(&v));
}

TEST(StatusBodies, ConmonHead)
{
	// The 24-byte head holds the first word, length, sequence number and process id, then two
	// 8-byte blocks, the first being the device id; length 0x001c = 28 counts the head plus the
	// 4-byte body, so the body pointer lands at offset 24.
	const Bytes m = hex("ff ff 00 1c 12 34 56 78 | 01 02 03 04 05 06 07 08 | 41 75 64 69 6e 61 74 65 | 01 02 03 04");
	conmon_message_head h;
	const uint8_t *body = nullptr;
	size_t body_length = 0;
	ASSERT_EQ(conmon_message_split(m.data(), m.size(), &h, &body, &body_length), AUD_SUCCESS);
	EXPECT_EQ(h.first_word, 0xFFFF);
	EXPECT_EQ(h.length, 28);
	EXPECT_EQ(h.seqnum, 0x1234);
	EXPECT_EQ(h.source.process_id, 0x5678);
	EXPECT_EQ(h.source.device_id.data[0], 1);
	EXPECT_EQ(body, m.data() + 24);
	EXPECT_EQ(body_length, 4u);
	// Rebuilding into a 40-byte stale buffer must reproduce the 28 input bytes exactly and leave
	// the 12 after them untouched.
	Bytes out(40, 0xEE);
	size_t len = 0;
	ASSERT_EQ(conmon_message_build(out.data(), out.size(), &h, body, 4, &len), AUD_SUCCESS);
	EXPECT_EQ(len, 28u);
	EXPECT_EQ(head_of(out, 28), m);
	EXPECT_EQ(tail_of(out, 28), Bytes(12, 0xEE));

	// 27 is one byte short of the declared length and 23 one byte short of the head itself; both
	// are treated as malformed input, not as a caller error.
	EXPECT_EQ(conmon_message_split(m.data(), 27, &h, &body, &body_length), AUD_ERR_INVALIDDATA);
	EXPECT_EQ(conmon_message_split(m.data(), 23, &h, &body, &body_length), AUD_ERR_INVALIDDATA);
	// A declared length of 23 is below the head size, so the split fails even though the buffer
	// holds all 28 bytes.
	Bytes short_len = m;
	be16(short_len, 2, 23);
	EXPECT_EQ(conmon_message_split(short_len.data(), short_len.size(), &h, &body, &body_length), AUD_ERR_INVALIDDATA);
	Bytes big(1500);
	EXPECT_EQ(conmon_message_build(big.data(), big.size(), &h, big.data(), 1449, &len), AUD_ERR_INVALIDPARAMETER);

	// Instance equality includes the process id while device id equality does not look at it, so
	// bumping only process_id separates the two results.
	conmon_instance_id a = h.source, b = h.source;
	EXPECT_TRUE(conmon_instance_id_equal(&a, &b));
	b.process_id++;
	EXPECT_FALSE(conmon_instance_id_equal(&a, &b));
	EXPECT_TRUE(conmon_device_id_equal(&a.device_id, &b.device_id));
}

TEST(StatusBodies, SrateControl)
{
	// Told the body is 16 bytes of a 20-byte buffer; the fixture has the 8-byte head (version
	// 0x0734, type 0x0081, four zeros), flags 1 at 8 and rate 0xBB80 = 48000 at 12.
	Bytes b = stale(20);
	ASSERT_EQ(srate_control_body_init(b.data(), 16, 0), AUD_SUCCESS);
	ASSERT_EQ(srate_control_body_set_rate(b.data(), 16, 48000), AUD_SUCCESS);
	EXPECT_EQ(head_of(b, 16), hex("07 34 00 81 00 00 00 00 | 00 00 00 01 | 00 00 bb 80"));
	EXPECT_EQ(tail_of(b, 16), stale(4));

	// Rate 0: a query, flags 0 and rate 0.
	Bytes q = stale(16);
	ASSERT_EQ(srate_control_body_init(q.data(), q.size(), 0), AUD_SUCCESS);
	ASSERT_EQ(srate_control_body_set_rate(q.data(), q.size(), 0), AUD_SUCCESS);
	EXPECT_EQ(q, hex("07 34 00 81 00 00 00 00 | 00 00 00 00 | 00 00 00 00"));

	// Outputs start at 9 so the read must overwrite them; comparing with the rate-0 query shows a
	// nonzero rate is what set flags to 1.
	uint32_t flags = 9, rate = 9;
	ASSERT_EQ(srate_control_body_read(b.data(), 16, &flags, &rate), AUD_SUCCESS);
	EXPECT_EQ(flags, 1u);
	EXPECT_EQ(rate, 48000u);
	// One byte short of 16 is invalid data when read but an invalid parameter when built into;
	// this split between malformed input and too little output room recurs below.
	EXPECT_EQ(srate_control_body_read(b.data(), 15, &flags, &rate), AUD_ERR_INVALIDDATA);
	EXPECT_EQ(srate_control_body_init(b.data(), 15, 0), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(srate_control_body_set_rate(b.data(), 15, 1), AUD_ERR_INVALIDPARAMETER);
}

TEST(StatusBodies, ClockingControl)
{
	// Only the preferred switch, on a stale buffer: everything else zero.
	Bytes b = stale(44);
	ASSERT_EQ(clocking_control_body_init(b.data(), 40, 0), AUD_SUCCESS);
	ASSERT_EQ(clocking_control_body_set_preferred(b.data(), 40, 1), AUD_SUCCESS);
	// Flags 0x0002 at offset 8 mark the preferred byte at 12 as carried; the sync word at 10 stays
	// zero with its flag bit clear, and bytes 13–39 are zero.
	EXPECT_EQ(head_of(b, 40), cat(hex("07 34 00 21 00 00 00 00 | 00 02 | 00 00 | 01"), zeros(27)));
	EXPECT_EQ(tail_of(b, 40), stale(4));

	// Both switches: sync on, preferred off.
	Bytes c = stale(40);
	ASSERT_EQ(clocking_control_body_init(c.data(), 40, 0), AUD_SUCCESS);
	ASSERT_EQ(clocking_control_body_set_preferred(c.data(), 40, 0), AUD_SUCCESS);
	// A switch's flag bit is set even when its value is 0, and sync value 5 is stored as 1, so
	// flags 0x0003 combine 0x0001 for sync with 0x0002 for preferred.
	ASSERT_EQ(clocking_control_body_set_sync_to_external(c.data(), 40, 5), AUD_SUCCESS);
	EXPECT_EQ(c, cat(hex("07 34 00 21 00 00 00 00 | 00 03 | 00 01 | 00"), zeros(27)));

	// The query: the head alone.
	Bytes q = stale(40);
	ASSERT_EQ(clocking_control_body_init(q.data(), 40, 0), AUD_SUCCESS);
	EXPECT_EQ(q, cat(hex("07 34 00 21 00 00 00 00"), zeros(32)));

	clocking_control_fields f;
	ASSERT_EQ(clocking_control_body_read(c.data(), c.size(), &f), AUD_SUCCESS);
	EXPECT_EQ(f.flags, 3);
	EXPECT_EQ(f.sync_to_external, 1);
	EXPECT_EQ(f.preferred, 0);
	// 12 bytes stop just before the preferred byte at offset 12, so the read fails.
	EXPECT_EQ(clocking_control_body_read(c.data(), 12, &f), AUD_ERR_INVALIDDATA);
	EXPECT_EQ(clocking_control_body_init(b.data(), 39, 0), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(clocking_control_body_set_preferred(b.data(), 39, 1), AUD_ERR_INVALIDPARAMETER);
}

TEST(StatusBodies, RequestBodies)
{
	Bytes b = stale(10);
	// Request bodies are 8 bytes of version, type and a 32-bit parameter; REQUEST_BODY_PARAMETER
	// writes the same 0x000F4240 = 1000000 as the explicit value below, and the last two bytes
	// stay stale.
	ASSERT_EQ(request_body_init(b.data(), 8, INTERFACE_REQUEST, REQUEST_BODY_PARAMETER), AUD_SUCCESS);
	EXPECT_EQ(b, cat(hex("07 34 00 13 00 0f 42 40"), stale(2)));
	ASSERT_EQ(request_body_init(b.data(), 8, MANF_VERSIONS_REQUEST, 1000000), AUD_SUCCESS);
	EXPECT_EQ(head_of(b, 8), hex("07 34 00 c1 00 0f 42 40"));
	EXPECT_EQ(request_body_init(b.data(), 7, MANF_VERSIONS_REQUEST, 0), AUD_ERR_INVALIDPARAMETER);

	uint16_t type = 0, version = 0;
	// The type needs bytes 2–3 and the version bytes 0–1, so 4 and 2 are the shortest lengths
	// accepted, as the failures at 3 and 1 confirm.
	ASSERT_EQ(status_body_type(b.data(), 4, &type), AUD_SUCCESS);
	EXPECT_EQ(type, 0x00C1);
	ASSERT_EQ(status_body_version(b.data(), 2, &version), AUD_SUCCESS);
	EXPECT_EQ(version, 0x0734);
	EXPECT_EQ(status_body_type(b.data(), 3, &type), AUD_ERR_INVALIDDATA);
	EXPECT_EQ(status_body_version(b.data(), 1, &version), AUD_ERR_INVALIDDATA);
	EXPECT_STREQ(status_body_type_name(SRATE_STATUS), "SRATE_STATUS");
	EXPECT_EQ(status_body_type_name(0x0022), nullptr);
}

TEST(StatusBodies, SrateStatus)
{
	// Status form of the sample-rate body: type 0x0080, flags zero, rate 0xAC44 = 44100 at offset
	// 12.
	const Bytes b = hex("07 34 00 80 00 00 00 00 | 00 00 00 00 | 00 00 ac 44");
	uint32_t rate = 0;
	ASSERT_EQ(srate_status_rate(b.data(), b.size(), &rate), AUD_SUCCESS);
	EXPECT_EQ(rate, 44100u);
	EXPECT_EQ(srate_status_rate(b.data(), 15, &rate), AUD_ERR_INVALIDDATA);
	Bytes built = stale(16);
	ASSERT_EQ(srate_status_body_init(built.data(), built.size(), 0x0734, 44100), AUD_SUCCESS);
	EXPECT_EQ(built, b);
}

TEST(StatusBodies, ClockingStatusAcrossBodyVersions)
{
	uint16_t sync = 9, state = 9;
	uint8_t preferred = 9;

	// 0x0100: no clock ids, no extension.
	const Bytes v0100 = hex("01 00 00 20 00 00 00 00 | 00 00 00 00 | 00 01 | 01 00");
	ASSERT_EQ(clocking_status_sync_to_external(v0100.data(), v0100.size(), &sync), AUD_SUCCESS);
	EXPECT_EQ(sync, 1);
	ASSERT_EQ(clocking_status_preferred(v0100.data(), v0100.size(), &preferred), AUD_SUCCESS);
	EXPECT_EQ(preferred, 1);
	// The 16-byte 0x0100 body ends before offset 20, so neither clock id is present.
	EXPECT_EQ(clocking_status_clock_id(v0100.data(), v0100.size()), nullptr);
	EXPECT_EQ(clocking_status_leader_clock_id(v0100.data(), v0100.size()), nullptr);
	ASSERT_EQ(clocking_status_external_sync_state(v0100.data(), v0100.size(), &state), AUD_SUCCESS);
	EXPECT_EQ(state, 0);

	// 0x0704 with an extension block: clock ids, but no external sync state.
	const Bytes v0704 = clocking_status(0x0704);
	ASSERT_EQ(clocking_status_preferred(v0704.data(), v0704.size(), &preferred), AUD_SUCCESS);
	EXPECT_EQ(preferred, 1); // 0x7F reads as 1
	const uint8_t *id = clocking_status_clock_id(v0704.data(), v0704.size());
	ASSERT_NE(id, nullptr);
	EXPECT_EQ(Bytes(id, id + 6), hex("00 1d c1 00 00 01"));
	const uint8_t *leader = clocking_status_leader_clock_id(v0704.data(), v0704.size());
	ASSERT_NE(leader, nullptr);
	EXPECT_EQ(Bytes(leader, leader + 6), hex("00 1d c1 00 00 02"));
	state = 9;
	ASSERT_EQ(clocking_status_external_sync_state(v0704.data(), v0704.size(), &state), AUD_SUCCESS);
	// Version 0x0704 still yields 0 although the fixture holds 3 in the right place, so the
	// version, not the layout, decides whether the state is read.
	EXPECT_EQ(state, 0);

	// 0x0705: the state is read from the extension block.
	Bytes v0705 = clocking_status(0x0705);
	ASSERT_EQ(clocking_status_external_sync_state(v0705.data(), v0705.size(), &state), AUD_SUCCESS);
	EXPECT_EQ(state, 3);
	// Extension offset 0, or one whose field lies beyond the body: absent.
	ASSERT_EQ(clocking_status_external_sync_state(v0705.data(), 79, &state), AUD_SUCCESS);
	EXPECT_EQ(state, 0);
	// Length 47 cuts the offset word at 46–47 itself; that too reads as no extension rather than
	// failing.
	ASSERT_EQ(clocking_status_external_sync_state(v0705.data(), 47, &state), AUD_SUCCESS);
	EXPECT_EQ(state, 0);
	be16(v0705, 46, 0xFFFF);
	ASSERT_EQ(clocking_status_external_sync_state(v0705.data(), v0705.size(), &state), AUD_SUCCESS);
	EXPECT_EQ(state, 0);
	be16(v0705, 46, 0);
	ASSERT_EQ(clocking_status_external_sync_state(v0705.data(), v0705.size(), &state), AUD_SUCCESS);
	EXPECT_EQ(state, 0);

	// Short bodies: no clock ids, errors for the always-present fields.
	EXPECT_EQ(clocking_status_clock_id(v0704.data(), 25), nullptr);
	EXPECT_NE(clocking_status_clock_id(v0704.data(), 26), nullptr);
	EXPECT_EQ(clocking_status_leader_clock_id(v0704.data(), 33), nullptr);
	EXPECT_EQ(clocking_status_sync_to_external(v0704.data(), 13, &sync), AUD_ERR_INVALIDDATA);
	EXPECT_EQ(clocking_status_preferred(v0704.data(), 14, &preferred), AUD_ERR_INVALIDDATA);
	EXPECT_EQ(clocking_status_external_sync_state(v0704.data(), 1, &state), AUD_ERR_INVALIDDATA);
}

TEST(StatusBodies, ClockingStatusBuilder)
{
	clocking_status_fields f = {};
	f.body_version = 0x0705;
	f.sync_to_external = 1;
	f.preferred = 0x7F;
	std::memcpy(f.clock_id, hex("00 1d c1 00 00 01").data(), 6);
	std::memcpy(f.leader_clock_id, hex("00 1d c1 00 00 02").data(), 6);
	f.has_extension = 1;
	f.external_sync_state = 3;
	Bytes b = stale(84);
	size_t len = 0;
	ASSERT_EQ(clocking_status_body_build(b.data(), b.size(), &f, &len), AUD_SUCCESS);
	EXPECT_EQ(len, 80u);
	// The builder reproduces the reader fixture, keeping the raw 0x7F preferred byte that the
	// reader reports as 1.
	EXPECT_EQ(head_of(b, 80), clocking_status(0x0705));
	f.body_version = 0x0100;
	// Version 0x0100 gets only the 16-byte base layout, with no clock ids and no extension even
	// though has_extension is still set.
	ASSERT_EQ(clocking_status_body_build(b.data(), b.size(), &f, &len), AUD_SUCCESS);
	EXPECT_EQ(head_of(b, len), hex("01 00 00 20 00 00 00 00 | 00 00 00 00 | 00 01 | 7f 00"));
	EXPECT_EQ(clocking_status_body_build(b.data(), 15, &f, &len), AUD_ERR_INVALIDPARAMETER);
}

TEST(StatusBodies, InterfaceStatus)
{
	uint16_t count = 9;
	const Bytes none = hex("07 34 00 11 00 00 00 00 | 00 00 00 00");
	// A 12-byte head of version, type 0x0011, four zero bytes, the record count at 8 and two zero
	// bytes; a count of 0 gives no record 0.
	ASSERT_EQ(interface_status_count(none.data(), none.size(), &count), AUD_SUCCESS);
	EXPECT_EQ(count, 0);
	EXPECT_EQ(interface_status_record(none.data(), none.size(), 0), nullptr);

	// Records are 28 bytes each from offset 12, so record i starts at 12 + 28 * i, and the IPv4
	// address sits 12 bytes into a record.
	Bytes two(12 + 2 * 28, 0);
	put(two, 0, hex("07 34 00 11 00 00 00 00 | 00 02"));
	put(two, 12 + 12, hex("c0 00 02 0a"));
	put(two, 40 + 12, hex("c0 00 02 0b"));
	const uint8_t *r0 = interface_status_record(two.data(), two.size(), 0);
	const uint8_t *r1 = interface_status_record(two.data(), two.size(), 1);
	ASSERT_EQ(r0, two.data() + 12);
	ASSERT_EQ(r1, two.data() + 40);
	EXPECT_EQ(interface_status_record(two.data(), two.size(), 2), nullptr);
	uint32_t addr = 0;
	ASSERT_EQ(interface_record_address(r0, &addr), AUD_SUCCESS);
	const uint8_t *a = reinterpret_cast<const uint8_t *>(&addr);
	EXPECT_EQ(Bytes(a, a + 4), hex("c0 00 02 0a")); // as stored, network order

	// A count beyond the body: records outside it are absent.
	Bytes liar = two;
	be16(liar, 8, 3);
	// With count 3 in a 68-byte body, record 2 would span 68–95, past the end, so it is absent
	// while record 1 still resolves.
	EXPECT_NE(interface_status_record(liar.data(), liar.size(), 1), nullptr);
	EXPECT_EQ(interface_status_record(liar.data(), liar.size(), 2), nullptr);
	// At 67 bytes record 1 (40–67) is no longer whole, so a record is returned only when it lies
	// entirely inside the body.
	EXPECT_EQ(interface_status_record(two.data(), two.size() - 1, 1), nullptr);
	EXPECT_EQ(interface_status_count(two.data(), 9, &count), AUD_ERR_INVALIDDATA);

	uint32_t addresses[2];
	std::memcpy(&addresses[0], hex("c0 00 02 0a").data(), 4);
	std::memcpy(&addresses[1], hex("c0 00 02 0b").data(), 4);
	Bytes built = stale(two.size());
	size_t len = 0;
	ASSERT_EQ(interface_status_body_build(built.data(), built.size(), 0x0734, 2, addresses, &len), AUD_SUCCESS);
	// Equality with the whole fixture shows the builder zeroes every record byte other than the
	// address.
	EXPECT_EQ(built, two);
}

TEST(StatusBodies, ManfVersionsBelowAndAt0701)
{
	// 308 bytes: an 8-byte head, an 8-byte manufacturer id at 8, and a 128-byte model name field
	// at 180 that ends exactly at 308.
	Bytes body(308, 0);
	put(body, 0, hex("07 00 00 c0 00 00 00 00 | 51 75 65 6e 00 00 00 00"));
	text(body, 180, "Q-Amp 8");
	const uint8_t *id = manf_versions_manufacturer_id(body.data(), body.size());
	ASSERT_NE(id, nullptr);
	EXPECT_EQ(Bytes(id, id + 8), hex("51 75 65 6e 00 00 00 00"));
	// Below 0x0701 there is no model name, whatever the bytes say.
	EXPECT_EQ(manf_versions_model_name(body.data(), body.size()), nullptr);

	// At 0x0701 the name comes back as a pointer into the body itself, not a copy.
	be16(body, 0, 0x0701);
	const char *model = manf_versions_model_name(body.data(), body.size());
	ASSERT_NE(model, nullptr);
	EXPECT_STREQ(model, "Q-Amp 8");
	EXPECT_EQ(model, reinterpret_cast<const char *>(body.data() + 180));
	// A body that ends just after the NUL still has it; one cut inside the
	// text has none.
	EXPECT_NE(manf_versions_model_name(body.data(), 188), nullptr);
	// "Q-Amp 8" fills 180–186 with its NUL at 187, so 188 bytes include the NUL and 187 stop just
	// before it.
	EXPECT_EQ(manf_versions_model_name(body.data(), 187), nullptr);
	// Empty text, or 128 characters without NUL: none.
	Bytes empty = body;
	empty[180] = 0;
	EXPECT_EQ(manf_versions_model_name(empty.data(), empty.size()), nullptr);
	Bytes full = body;
	// 128 'm' bytes fill 180–307 with no NUL; a NUL at 307, the field's last byte, makes the
	// 127-character name valid.
	put(full, 180, Bytes(128, 'm'));
	EXPECT_EQ(manf_versions_model_name(full.data(), full.size()), nullptr);
	full[307] = 0;
	EXPECT_NE(manf_versions_model_name(full.data(), full.size()), nullptr);
	EXPECT_EQ(manf_versions_manufacturer_id(body.data(), 15), nullptr);

	Bytes built = stale(308);
	size_t len = 0;
	ASSERT_EQ(manf_versions_status_body_build(
				  built.data(), built.size(), 0x0701, hex("51 75 65 6e 00 00 00 00").data(), "Q-Amp 8", &len),
		AUD_SUCCESS);
	EXPECT_EQ(len, 308u);
	// Matching the zeroed fixture shows the builder writes zeros across 16–179 and pads the name
	// field after its NUL.
	EXPECT_EQ(built, body);
	ASSERT_EQ(manf_versions_status_body_build(
				  built.data(), built.size(), 0x0700, hex("51 75 65 6e 00 00 00 00").data(), "Q-Amp 8", &len),
		AUD_SUCCESS);
	// Below 0x0701 the builder stops after the manufacturer id and drops the model name, giving 16
	// bytes.
	EXPECT_EQ(len, 16u);
	EXPECT_EQ(head_of(built, 16), hex("07 00 00 c0 00 00 00 00 | 51 75 65 6e 00 00 00 00"));
}
