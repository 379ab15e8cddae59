// The validation table of received local messages, as one table of cases,
// plus the status and channel-type vocabulary.
#include <gtest/gtest.h>

#include <functional>

#include "conmon/messages/conmon_channel_type.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_local_validate.h"
#include "conmon/messages/conmon_subscription.h"
#include "fixture.h"

using namespace fixture;

namespace {

// Status words: 0 request, 1 response, 2 event, as named in the status table below.
enum : uint16_t
{
	R = 0,
	P = 1,
	E = 2
};
// Validation outcomes use the local status numbers from that table: 3 invalid version, 4 invalid
// size, 6 invalid status, 7 invalid data, 9 not supported.
enum : uint16_t
{
	OK = 0,
	BAD_VERSION = 3,
	BAD_SIZE = 4,
	BAD_STATUS = 6,
	BAD_DATA = 7,
	NOT_SUPPORTED = 9
};

constexpr uint16_t V = 0x1503;

// name is streamed into the failure message so a failing row can be found.
struct Case
{
	const char *name;
	Bytes msg;
	uint16_t expected;
};

// Takes the message by value and returns the edited copy, so a case can tweak a builder's output
// inline.
Bytes with(Bytes b, const std::function<void(Bytes &)> &edit)
{
	edit(b);
	return b;
}

// A ConMon head announcing len bytes, at offset off of b.
void conmon_len(Bytes &b, size_t off, uint16_t len)
{
	// The ConMon length is big-endian at offset 2 of its head.
	be16(b, off + 2, len);
}

// Name at 10. total sets where the message ends: "Quendariset" at 0x1300 ends just after its NUL
// at 10 + 11 + 1 = 22, and 21 cuts off the NUL.
Bytes connect_request(uint16_t version, size_t total, const char *name)
{
	Bytes b = local(version, 0x0100, R, total);
	text(b, 10, name);
	return b;
}

Bytes connect_response(uint16_t count, uint16_t size, uint16_t offset, size_t total, uint16_t version = V)
{
	Bytes b = local(version, 0x0100, P, total);
	// Below 316 bytes there is no room for the three record words, so the message stays a bare
	// head of that size.
	if (total < 316)
		return b;
	le16(b, 310, count);
	le16(b, 312, size);
	le16(b, 314, offset);
	return b;
}

Bytes old_connect_response(uint16_t count, size_t total)
{
	Bytes b = local(0x1100, 0x0100, P, total);
	// The old layout keeps its count at 54, which needs 56 bytes.
	if (total >= 56)
		le16(b, 54, count);
	return b;
}

Bytes reg(uint16_t version, size_t total, uint16_t type, uint16_t source, uint16_t status = R)
{
	Bytes b = local(version, 0x0300, status, total);
	// Channel type at 10 and source at 12 are written only when both fit.
	if (total >= 14)
	{
		le16(b, 10, type);
		le16(b, 12, source);
	}
	return b;
}

Bytes subscribe(uint16_t version, uint16_t type, const char *name, uint16_t opcode = 0x0310)
{
	// The name starts at 14 from version 0x1100 and at 12 below it. The message ends right after
	// the NUL, so "" at V gives 15 bytes.
	size_t off = version >= 0x1100 ? 14 : 12;
	Bytes b = local(version, opcode, R, off + std::strlen(name) + 1);
	le16(b, 10, type);
	text(b, off, name);
	return b;
}

Bytes list(uint16_t opcode, uint16_t status, uint16_t count, size_t total, uint16_t version = V)
{
	Bytes b = local(version, opcode, status, total);
	if (total >= 12)
		le16(b, 10, count);
	return b;
}

// Named Send Message with a body of body bytes and a ConMon length of clen.
Bytes send_named(size_t body, uint16_t clen, const char *name = "dev")
{
	// 76 fixed bytes: name at 20, ConMon head at 52. The room for ConMon is 24 + body, so with
	// body 16 a length of 40 fits and 41 does not.
	Bytes b = local(V, 0x0400, R, 76 + body);
	text(b, 20, name);
	conmon_len(b, 52, clen);
	return b;
}

Bytes send_channel(uint16_t type, size_t body, uint16_t clen)
{
	// Channel type at 10 and ConMon at 12. With body 8 the room is 24 + 8 = 32, so 33 is too long.
	Bytes b = local(V, 0x0400, R, 36 + body);
	le16(b, 10, type);
	conmon_len(b, 12, clen);
	return b;
}

Bytes channel_msg(uint16_t opcode, uint16_t status, size_t total, size_t conmon_off, uint16_t clen)
{
	Bytes b = local(V, opcode, status, total);
	// Writes the ConMon length only when its 4 head bytes fit within total.
	if (total >= conmon_off + 4)
		conmon_len(b, conmon_off, clen);
	return b;
}

Bytes networks(uint16_t version, uint16_t count, size_t total, uint16_t status = E)
{
	// Defaults to an event, the only accepted kind.
	Bytes b = local(version, 0x0500, status, total);
	if (total >= 12)
		le16(b, 10, count);
	return b;
}

Bytes legacy(uint16_t a, uint16_t c, size_t total)
{
	// Two counts at 14 and 16. With both set to 1, the "2*1+1" case adds 24 bytes to the 20-byte
	// empty form, and one byte fewer fails.
	Bytes b = local(V, 0x0520, E, total);
	if (total >= 18)
	{
		le16(b, 14, a);
		le16(b, 16, c);
	}
	return b;
}

std::vector<Case> cases()
{
	// 32 bytes with no NUL fill a whole name field.
	Bytes name32(32, 'x');
	return {
		// Head checks, in order.
		{"9 bytes", local(V, 0x0000, P, 9), BAD_SIZE},
		{"empty datagram", Bytes(), BAD_SIZE},
		{"10-byte NULL response", local(V, 0x0000, P, 10), OK},
		{"version 0x0FFF", local(0x0FFF, 0x0000, P, 10), BAD_VERSION},
		{"version 0x2000", local(0x2000, 0x0000, P, 10), BAD_VERSION},
		{"version 0x1000", local(0x1000, 0x0000, P, 10), OK},
		{"version 0x1FFF", local(0x1FFF, 0x0000, P, 10), OK},
		{"bad version before bad size", with(local(0x2000, 0x0000, P, 10), [](Bytes &b) { le16(b, 2, 11); }),
			BAD_VERSION},
		{"length field one more", with(local(V, 0x0000, P, 10), [](Bytes &b) { le16(b, 2, 11); }), BAD_SIZE},
		{"length field one less", with(local(V, 0x0000, P, 11), [](Bytes &b) { le16(b, 2, 10); }), BAD_SIZE},
		{"length one off, unknown opcode", with(local(V, 0x7777, 5, 10), [](Bytes &b) { le16(b, 2, 9); }), BAD_SIZE},
		{"length one off, error status", with(local(V, 0x0100, 4, 10), [](Bytes &b) { le16(b, 2, 11); }), BAD_SIZE},
		// Error responses are valid whatever the opcode.
		{"error status 3, unknown opcode", local(V, 0x7777, 3, 10), OK},
		{"error status 13, Connect", local(V, 0x0100, 13, 10), OK},
		{"error status 0xFFF, Networks Changed", local(V, 0x0500, 0x0FFF, 10), OK},
		{"unknown opcode, request", local(V, 0x7777, R, 10), NOT_SUPPORTED},
		{"unknown opcode, response", local(V, 0x0402, P, 10), NOT_SUPPORTED},
		{"unknown opcode, event", local(V, 0x0530, E, 10), NOT_SUPPORTED},
		{"status word 0xF001 is a response", local(V, 0x0000, 0xF001, 10), OK},
		{"status word 0xF000 Register request", reg(V, 16, 2, 0, 0xF000), OK},
		// Head-only opcodes, any kind.
		{"NULL request", local(V, 0x0000, R, 10), OK},
		{"Disconnect event", local(V, 0x0101, E, 10), OK},
		{"Enable Tx Metering", local(V, 0x0320, R, 10), OK},
		{"Disable Tx Metering", local(V, 0x0321, P, 10), OK},
		{"CLEAR_REMOTE", local(V, 0x0330, R, 10), OK},
		// Connect.
		{"Connect request 0x1503", connect_request(V, 44, "Quendariset"), OK},
		{"Connect request 0x1300 ends after NUL", connect_request(0x1300, 22, "Quendariset"), OK},
		{"Connect request empty name", connect_request(0x1300, 11, ""), OK},
		{"Connect request name without NUL", with(local(V, 0x0100, R, 44), [&](Bytes &b) { put(b, 10, name32); }),
			BAD_DATA},
		{"Connect request cut inside the name", connect_request(0x1300, 21, "Quendariset"), BAD_SIZE},
		{"Connect request head only", local(V, 0x0100, R, 10), BAD_SIZE},
		{"Connect event", local(V, 0x0100, E, 44), BAD_STATUS},
		{"Connect response 323 bytes", connect_response(0, 36, 323, 323), BAD_SIZE},
		{"Connect response no records", connect_response(0, 36, 324, 324), OK},
		{"Connect response two records", connect_response(2, 36, 324, 396), OK},
		{"Connect response three records", connect_response(3, 36, 324, 432), OK},
		{"Connect response count disagrees", connect_response(1, 36, 324, 396), BAD_DATA},
		{"Connect response record size 20", connect_response(2, 20, 324, 364), OK},
		{"Connect response 0x1300 still 324", connect_response(0, 36, 324, 324, 0x1300), OK},
		{"Connect response 0x1200 316 bytes", connect_response(0, 36, 316, 316, 0x1200), BAD_SIZE},
		{"old Connect response 55 bytes", old_connect_response(0, 55), BAD_SIZE},
		{"old Connect response no records", old_connect_response(0, 56), OK},
		{"old Connect response one record", old_connect_response(1, 144), OK},
		{"old Connect response count 2 in 144", old_connect_response(2, 144), BAD_DATA},
		// Fixed minimum sizes, any status.
		{"Set Device Name 41", local(V, 0x0200, P, 41), BAD_SIZE},
		{"Set Device Name 42", local(V, 0x0200, P, 42), OK},
		{"Device Name Changed 41", local(V, 0x0501, E, 41), BAD_SIZE},
		{"Device Name Changed 42 as request", local(V, 0x0501, R, 42), OK},
		{"SET_REMOTE_CONTROL_ALLOWED 11", local(V, 0x0210, R, 11), BAD_SIZE},
		{"SET_REMOTE_CONTROL_ALLOWED 12", local(V, 0x0210, E, 12), OK},
		{"DNS_DOMAIN_NAME_CHANGED 265", local(V, 0x0502, E, 265), BAD_SIZE},
		{"DNS_DOMAIN_NAME_CHANGED 266", local(V, 0x0502, E, 266), OK},
		// Register / Deregister.
		{"Register 16", reg(V, 16, 8, 1), OK},
		{"Register 15", reg(V, 15, 2, 0), BAD_SIZE},
		{"Register 14 below 0x1100", reg(0x1000, 14, 2, 0), OK},
		{"Register 13 below 0x1100", reg(0x1000, 13, 2, 0), BAD_SIZE},
		{"Register channel type 9", reg(V, 16, 9, 0), BAD_DATA},
		{"Register source 2", reg(V, 16, 2, 2), BAD_DATA},
		{"Deregister response head only", local(V, 0x0301, P, 10), OK},
		{"Register event", reg(V, 16, 2, 0, E), BAD_STATUS},
		// Subscribe / Unsubscribe.
		{"Subscribe abc", subscribe(V, 2, "abc"), OK},
		{"Subscribe all devices, 15 bytes", subscribe(V, 2, ""), OK},
		{"Subscribe 14 bytes", local(V, 0x0310, R, 14), BAD_SIZE},
		{"Subscribe all below 0x1100, 13 bytes", subscribe(0x1000, 2, ""), OK},
		{"Unsubscribe abc below 0x1100", subscribe(0x1000, 8, "abc", 0x0311), OK},
		{"Subscribe channel type 0", subscribe(V, 0, "abc"), BAD_DATA},
		{"Subscribe channel type 9", subscribe(V, 9, "abc"), BAD_DATA},
		{"Subscribe name without NUL",
			with(local(V, 0x0310, R, 46),
				[&](Bytes &b) {
					le16(b, 10, 2);
					// Fills 14..45 of the 46-byte message, so the name has no terminator.
					put(b, 14, name32);
				}),
			BAD_DATA},
		{"Subscribe name cut by the datagram",
			with(local(V, 0x0310, R, 17),
				[](Bytes &b) {
					le16(b, 10, 2);
					// 14 + 3 = 17 leaves no byte for the NUL. The result is BAD_DATA rather than
					// BAD_SIZE.
					text(b, 14, "abc");
				}),
			BAD_DATA},
		{"Subscribe response head only", list(0x0310, P, 0, 10), OK},
		{"Subscribe response 11 bytes", list(0x0310, P, 0, 11), BAD_SIZE},
		{"Subscribe response one record", list(0x0310, P, 1, 88), OK},
		{"Subscribe response count 2 in 88", list(0x0310, P, 2, 88), BAD_SIZE},
		{"Subscribe response longer than its records", list(0x0310, P, 1, 100), OK},
		{"Subscribe response one old record", list(0x0310, P, 1, 60, 0x1000), OK},
		{"Subscribe response old record cut", list(0x0310, P, 1, 59, 0x1000), BAD_SIZE},
		{"Unsubscribe response, no list check", list(0x0311, P, 5, 20), OK},
		{"Subscribe event", list(0x0310, E, 0, 16), BAD_STATUS},
		// Send Message.
		{"Send Message 35 bytes", local(V, 0x0400, R, 35), BAD_SIZE},
		{"Send Message named", send_named(16, 40), OK},
		{"Send Message named, ConMon shorter than room", send_named(16, 24), OK},
		{"Send Message named, ConMon too long", send_named(16, 41), BAD_DATA},
		{"Send Message named, name without NUL", with(send_named(16, 40), [&](Bytes &b) { put(b, 20, name32); }),
			BAD_DATA},
		{"Send Message named, 75 bytes", with(local(V, 0x0400, R, 75), [](Bytes &b) { text(b, 20, "d"); }), BAD_DATA},
		{"Send Message channel form", send_channel(2, 8, 32), OK},
		{"Send Message channel form too long", send_channel(2, 8, 33), BAD_DATA},
		{"Send Message channel type 9", send_channel(9, 8, 32), BAD_DATA},
		{"Send Message response", local(V, 0x0400, P, 10), OK},
		{"Send Message event", local(V, 0x0400, E, 92), BAD_STATUS},
		// 0x0401.
		{"0x0401 39 bytes", local(V, 0x0401, R, 39), BAD_SIZE},
		{"0x0401 valid",
			with(local(V, 0x0401, R, 40),
				[](Bytes &b) {
					// Channel type 1 at 10. ConMon at 16 with length 24 exactly fills the 40
					// bytes.
					le16(b, 10, 1);
					conmon_len(b, 16, 24);
				}),
			OK},
		{"0x0401 channel type 0", with(local(V, 0x0401, R, 40), [](Bytes &b) { conmon_len(b, 16, 24); }), BAD_DATA},
		{"0x0401 ConMon too long",
			with(local(V, 0x0401, R, 40),
				[](Bytes &b) {
					le16(b, 10, 8);
					// 25 overruns the 24 bytes left after offset 16.
					conmon_len(b, 16, 25);
				}),
			BAD_DATA},
		{"0x0401 event", local(V, 0x0401, E, 40), BAD_STATUS},
		// Networks Changed.
		{"Networks Changed as response", networks(V, 0, 16, P), BAD_STATUS},
		{"Networks Changed none", networks(V, 0, 16), OK},
		{"Networks Changed one", networks(V, 1, 52), OK},
		{"Networks Changed count 2 in 52", networks(V, 2, 52), BAD_DATA},
		{"Networks Changed 15 bytes", networks(V, 0, 15), BAD_SIZE},
		{"Networks Changed old none", networks(0x1100, 0, 12), OK},
		{"Networks Changed old one", networks(0x1100, 1, 100), OK},
		{"Networks Changed old 11 bytes", networks(0x1100, 0, 11), BAD_SIZE},
		{"Networks Changed old count 0 in 100", networks(0x1100, 0, 100), BAD_DATA},
		// Channel messages.
		{"Channel Message", channel_msg(0x0510, E, 40, 16, 24), OK},
		{"Channel Message 39", channel_msg(0x0510, E, 39, 16, 23), BAD_SIZE},
		{"Channel Message ConMon too long", channel_msg(0x0510, E, 40, 16, 25), BAD_DATA},
		{"Channel Message as response", channel_msg(0x0510, P, 40, 16, 24), BAD_STATUS},
		{"Named Channel Message", channel_msg(0x0511, E, 300, 48, 252), OK},
		{"Named Channel Message 71", channel_msg(0x0511, E, 71, 48, 23), BAD_SIZE},
		{"Named Channel Message ConMon too long", channel_msg(0x0511, E, 72, 48, 25), BAD_DATA},
		{"Named Channel Message as request", channel_msg(0x0511, R, 72, 48, 24), BAD_STATUS},
		// Legacy metering addresses.
		{"Legacy Metering none", legacy(0, 0, 20), OK},
		{"Legacy Metering 2*1+1", legacy(1, 1, 44), OK},
		{"Legacy Metering wrong length", legacy(1, 1, 43), BAD_DATA},
		{"Legacy Metering 19", legacy(0, 0, 19), BAD_SIZE},
		{"Legacy Metering as response", local(V, 0x0520, P, 20), BAD_STATUS},
		// Subscriptions Changed.
		{"Subscriptions Changed none", list(0x0521, E, 0, 16), OK},
		{"Subscriptions Changed one", list(0x0521, E, 1, 88), OK},
		{"Subscriptions Changed 87 for one", list(0x0521, E, 1, 87), BAD_SIZE},
		{"Subscriptions Changed 11 bytes", list(0x0521, E, 0, 11), BAD_SIZE},
		{"Subscriptions Changed as request", list(0x0521, R, 0, 16), BAD_STATUS},
	};
}

} // namespace

TEST(LocalValidate, Table)
{
	for (const Case &c : cases())
	{
		// An empty vector may give a null data(), so a non-null pointer is passed to test the size
		// check alone.
		const void *p = c.msg.empty() ? static_cast<const void *>("") : c.msg.data();
		EXPECT_EQ(conmon_local_message_validate(p, c.msg.size()), c.expected) << c.name;
	}
	// A null pointer with a nonzero size is reported as BAD_SIZE.
	EXPECT_EQ(conmon_local_message_validate(nullptr, 10), BAD_SIZE);
}

// Validation never reads past the bytes it is given, even when the buffer
// behind them would make a field look fine: every proper prefix of a valid
// message is judged on its own bytes (the sanitizer builds watch the reads).
TEST(LocalValidate, PrefixesOfValidMessagesReadOnlyTheirBytes)
{
	for (const Case &c : cases())
	{
		if (c.expected != OK)
			continue;
		for (size_t n = 0; n < c.msg.size(); n++)
		{
			Bytes prefix(c.msg.begin(), c.msg.begin() + n);
			// Rewrites the length word to n, so a prefix passes the length check and reaches the
			// opcode-specific checks. Prefixes under 4 bytes have no length word to rewrite.
			if (n >= 4)
				le16(prefix, 2, static_cast<uint16_t>(n));
			// An exact-size heap block puts any read past n bytes outside the allocation. At least
			// one byte is allocated so the n = 0 case still passes a valid pointer. The result is
			// ignored; only the reads matter.
			uint8_t *heap = new uint8_t[n ? n : 1];
			if (n)
				std::memcpy(heap, prefix.data(), n);
			(void)conmon_local_message_validate(heap, n);
			delete[] heap;
		}
	}
}

// 0xF001 and 0xF004 map like 1 and 4, so the top four bits play no part. Unknown numbers such as
// 14 and 0x0FFF give AUD_ERR_SYSTEM and no name.
TEST(LocalStatus, ErrorsAndNames)
{
	struct
	{
		uint16_t status;
		aud_error error;
		const char *name;
	} table[] = {
		{0, AUD_SUCCESS, "Request"},
		{1, AUD_SUCCESS, "Response"},
		{2, AUD_SUCCESS, "Event"},
		{3, AUD_ERR_VERSION, "Invalid version"},
		{4, AUD_ERR_INVALIDDATA, "Invalid size"},
		{5, AUD_ERR_INVALIDDATA, "Invalid opcode"},
		{6, AUD_ERR_INVALIDDATA, "Invalid status"},
		{7, AUD_ERR_INVALIDDATA, "Invalid data"},
		{8, AUD_ERR_SYSTEM, "Internal error"},
		{9, AUD_ERR_NOTSUPPORTED, "Not Supported"},
		{10, AUD_ERR_TIMEDOUT, "Timeout"},
		{11, AUD_ERR_INVALIDSTATE, "Invalid State"},
		{12, AUD_ERR_NOBUFS, "No Buffers"},
		{13, AUD_ERR_NOTFOUND, "Not Found"},
		{14, AUD_ERR_SYSTEM, nullptr},
		{0x0FFF, AUD_ERR_SYSTEM, nullptr},
		{0xF001, AUD_SUCCESS, "Response"},
		{0xF004, AUD_ERR_INVALIDDATA, "Invalid size"},
	};
	for (const auto &t : table)
	{
		EXPECT_EQ(conmon_local_status_to_error(t.status), t.error) << t.status;
		const char *name = conmon_local_status_name(t.status);
		if (t.name)
			EXPECT_STREQ(name, t.name) << t.status;
		else
			EXPECT_EQ(name, nullptr) << t.status;
	}
}

TEST(LocalVocabulary, ChannelTypesOpcodesSubscriptionStatus)
{
	const char *types[] = {
		"control", "metering", "status", "broadcast", "local", "serial", "keepalive", "vendor_broadcast", "monitoring"};
	// Names cover channel types 0..8; 9 and 0xFFFF have none.
	for (uint16_t i = 0; i < 9; i++)
		EXPECT_STREQ(conmon_channel_type_name(i), types[i]);
	EXPECT_EQ(conmon_channel_type_name(9), nullptr);
	EXPECT_EQ(conmon_channel_type_name(0xFFFF), nullptr);

	EXPECT_STREQ(conmon_local_opcode_name(0x0000), "NULL");
	EXPECT_STREQ(conmon_local_opcode_name(0x0400), "Send Message");
	EXPECT_STREQ(conmon_local_opcode_name(0x0502), "DNS_DOMAIN_NAME_CHANGED");
	EXPECT_STREQ(conmon_local_opcode_name(0x0521), "Subscriptions Changed");
	// 0x0330 and 0x0401 pass validation yet have no name here.
	EXPECT_EQ(conmon_local_opcode_name(0x0330), nullptr);
	EXPECT_EQ(conmon_local_opcode_name(0x0401), nullptr);

	// Subscription status names are looked up by the full word. 0x0003 has none.
	EXPECT_STREQ(conmon_subscription_status_name(0x0011), "unicast");
	EXPECT_STREQ(conmon_subscription_status_name(0x0101), "comms error");
	EXPECT_STREQ(conmon_subscription_status_name(0x0110), "tx no channel");
	EXPECT_EQ(conmon_subscription_status_name(0x0003), nullptr);
}
