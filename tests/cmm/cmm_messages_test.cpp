// Bodies of the manager's messages: hand-written fixtures for what the client
// writes and reads; round trips for the manager-side writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmm/cmm_messages.h"
#include "cmm/dgcp2_body_writer.h"
#include "body_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using cmmtest::BodyBuilder;

// Two MACs that differ only in the last byte, so a test can tell from one byte which entry a
// reader or writer picked.
const uint8_t kMacA[6] = {0x00, 0x1D, 0xC1, 0x00, 0x00, 0x01};
const uint8_t kMacB[6] = {0x00, 0x1D, 0xC1, 0x00, 0x00, 0x02};

// Copies the written body out of the message so it can be compared by value with a byte vector; it
// uses EXPECT rather than ASSERT because gtest's fatal assertions compile only in functions
// returning void.
Bytes bodyOf(const dgcp2_message &m)
{
	dgcp2_body body;
	EXPECT_EQ(dgcp2_message_get_body(&m, &body), AUD_SUCCESS);
	return Bytes(body.data, body.data + body.size);
}

// The returned body points into b without copying, so b must outlive every read made through it.
dgcp2_body view(const Bytes &b)
{
	return dgcp2_body{b.data(), b.size()};
}

// Each 16-bit unit is cast to char until the zero terminator, so names are compared through this
// only when they are plain ASCII.
std::string narrow(const uint16_t *w)
{
	std::string s;
	while (*w)
		s.push_back(static_cast<char>(*w++));
	return s;
}

struct Writer : ::testing::Test
{
	dgcp2_message m;
	// Fills the message with 0x55 first so any byte a writer leaves unset shows up in the byte
	// comparisons; the client is set before init, and init keeps the client port and id in the
	// header.
	void SetUp() override
	{
		std::memset(&m, 0x55, sizeof m);
		dgcp2_message_set_client(&m, 40000, nullptr);
		dgcp2_message_init(&m, CMM_PROTOCOL_VERSION, CMM_OPCODE_CONNECT);
	}
};

TEST_F(Writer, ConnectRequestBody)
{
	ASSERT_EQ(cmm_message_write_connect_request(&m, "Quendariset", 0x1234, 0), AUD_SUCCESS);
	// The root array at 0 has three slots: 8 and 20 are offsets of the name and the process id,
	// and the third holds the flag value 0 itself; the 11-character name plus its zero fills 8 to
	// 19, so the 4-byte id at 20 needs no padding.
	const Bytes expected = {
		0x00, 0x03, 0x00, 0x08, 0x00, 0x14, 0x00, 0x00,           // array of 3: ->8, ->20, flag 0
		'Q', 'u', 'e', 'n', 'd', 'a', 'r', 'i', 's', 'e', 't', 0, // 8: name
		0x00, 0x00, 0x12, 0x34,                                   // 20: process id
	};
	EXPECT_EQ(bodyOf(m), expected);
	// 20 header bytes plus the 24 body bytes traced above.
	EXPECT_EQ(dgcp2_message_get_length(&m), 20 + 24);
	// a second body on the same message is refused
	EXPECT_EQ(cmm_message_write_connect_request(&m, "x", 1, 0), AUD_ERR_INVALIDSTATE);
}

TEST_F(Writer, SetConfigBodyWithPrimaryAndEmptySecondary)
{
	cmm_interface_list options{};
	cmm_interface_set(&options.entries[0], "eth0", kMacA);
	options.count = 1;
	cmm_request_list list;
	cmm_request_list_clear(&list);
	// add looks kMacA up among the options and copies that entry into the list; add_empty appends
	// an unset entry, which is written below with an empty name and a zero MAC.
	ASSERT_EQ(cmm_request_list_add(&list, &options, kMacA), AUD_SUCCESS);
	ASSERT_EQ(cmm_request_list_add_empty(&list), AUD_SUCCESS);
	// The lock value true is not written because the flags carry only the interfaces bit.
	cmm_config_request request{CMM_CONFIG_FLAG_INTERFACES, &list, true};

	ASSERT_EQ(cmm_message_write_set_config_request(&m, &request), AUD_SUCCESS);
	// Each wide character takes four big-endian bytes, so "eth0" and its terminator take 20 bytes
	// from 24 to 43, and the MAC at 44 ends at 50, where entry 1 begins.
	const Bytes expected = {
		0x00, 0x03, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, // 0: flags 1, ->tree, lock slot 0 (flag bit 1 clear)
		0x00, 0x01, 0x00, 0x0C,                         // 8: tree: array of 1 -> 12
		0x00, 0x02, 0x00, 0x12, 0x00, 0x32,             // 12: entries: -> 18, -> 50
		0x00, 0x02, 0x00, 0x18, 0x00, 0x2C,             // 18: entry 0: -> 24 name, -> 44 MAC
		0, 0, 0, 'e', 0, 0, 0, 't', 0, 0, 0, 'h', 0, 0, 0, '0', 0, 0, 0, 0, // 24: wide name
		0x00, 0x1D, 0xC1, 0x00, 0x00, 0x01,                                 // 44: MAC
		0x00, 0x02, 0x00, 0x38, 0x00, 0x3C,                                 // 50: entry 1: -> 56, -> 60
		0, 0, 0, 0,                                                         // 56: empty wide name
		0, 0, 0, 0, 0, 0,                                                   // 60: zero MAC
	};
	EXPECT_EQ(bodyOf(m), expected);
}

TEST_F(Writer, SetConfigLockOnly)
{
	cmm_config_request request{CMM_CONFIG_FLAG_LOCK, nullptr, true};
	ASSERT_EQ(cmm_message_write_set_config_request(&m, &request), AUD_SUCCESS);
	// With only the lock flag, the tree slot stays 0 and the third slot holds the lock as 1.
	EXPECT_EQ(bodyOf(m), (Bytes{0, 3, 0, 2, 0, 0, 0, 1}));
	// Re-initialising starts a fresh, empty body; otherwise the next write could be refused for
	// the earlier body rather than for the missing list.
	dgcp2_message_init(&m, CMM_PROTOCOL_VERSION, CMM_OPCODE_SET_CONFIG);
	cmm_config_request missing{CMM_CONFIG_FLAG_INTERFACES, nullptr, false};
	EXPECT_EQ(cmm_message_write_set_config_request(&m, &missing), AUD_ERR_INVALIDPARAMETER);
}

TEST(CmmRead, ConnectResponseVersion)
{
	// A root array of four slots holding major 3, minor 2, patch 0x1234 and build 0xABCD as
	// values, not offsets.
	Bytes ok = {0, 4, 0, 3, 0, 2, 0x12, 0x34, 0xAB, 0xCD};
	dgcp2_body b = view(ok);
	cmm_server_version v;
	ASSERT_EQ(cmm_message_read_connect_response(&b, &v), AUD_SUCCESS);
	EXPECT_EQ(v.major, 3);
	EXPECT_EQ(v.minor, 2);
	EXPECT_EQ(v.patch, 0x1234);
	EXPECT_EQ(v.build, 0xABCD);

	// With only three slots the read fails with AUD_ERR_NODATA and, as the checks below show,
	// leaves the version zeroed rather than half filled.
	Bytes shortBody = {0, 3, 0, 3, 0, 2, 0, 1};
	b = view(shortBody);
	EXPECT_EQ(cmm_message_read_connect_response(&b, &v), AUD_ERR_NODATA);
	EXPECT_EQ(v.major, 0);
	EXPECT_EQ(v.build, 0);
}

TEST(CmmRead, OptionsKeepTheFirstSixteenOfTwenty)
{
	std::vector<BodyBuilder::Iface> list;
	// Twenty interfaces named if0 to if19, each with its index as the last MAC byte, so entry 15
	// can be checked by both name and MAC.
	for (int i = 0; i < 20; i++)
		list.push_back({"if" + std::to_string(i), {2, 0, 0, 0, 0, static_cast<uint8_t>(i)}});
	BodyBuilder bb;
	bb.interfaceTree(list);
	dgcp2_body b = view(bb.bytes);
	cmm_interface_list options;
	ASSERT_EQ(cmm_message_read_options(&b, &options), AUD_SUCCESS);
	ASSERT_EQ(options.count, 16);
	EXPECT_EQ(narrow(options.entries[15].name), "if15");
	EXPECT_EQ(options.entries[15].mac[5], 15);
}

TEST(CmmRead, OptionsRejectAnEmptyTreeAndBadEntries)
{
	cmm_interface_list options;
	// An array with zero slots has no interface list to follow.
	Bytes empty = {0, 0};
	dgcp2_body b = view(empty);
	EXPECT_EQ(cmm_message_read_options(&b, &options), AUD_ERR_NODATA);

	Bytes noList = {0, 1, 0, 0}; // the tree's one slot is absent
	b = view(noList);
	EXPECT_EQ(cmm_message_read_options(&b, &options), AUD_ERR_NODATA);

	// entry with one slot only
	Bytes shortEntry = {0, 1, 0, 4, 0, 1, 0, 8, 0, 1, 0, 0};
	// Traced: the tree at 0 has one slot pointing to 4; the entries array at 4 has one slot
	// pointing to 8; the entry at 8 has one slot where both a name and a MAC are needed; the count
	// is left at 0 afterwards.
	b = view(shortEntry);
	EXPECT_EQ(cmm_message_read_options(&b, &options), AUD_ERR_NODATA);
	EXPECT_EQ(options.count, 0);

	// a name that points past the end of the body
	BodyBuilder bb;
	bb.interfaceTree({{"eth0", Bytes(kMacA, kMacA + 6)}});
	// Offset 2 is the tree's first slot, the offset of the entries array; two bytes past that is
	// its first slot, the offset of entry 0.
	uint16_t entries = cmmtest::load16(bb.bytes, 2);
	uint16_t entry = cmmtest::load16(bb.bytes, entries + 2);
	// Pointing the name at 0x0400, past the end, gives AUD_ERR_INVALIDDATA instead of the
	// AUD_ERR_NODATA that absent items give.
	bb.setSlot(entry, 0, 0x0400);
	b = view(bb.bytes);
	EXPECT_EQ(cmm_message_read_options(&b, &options), AUD_ERR_INVALIDDATA);
}

TEST(CmmRead, LongWideNameIsCutTo63)
{
	BodyBuilder bb;
	bb.interfaceTree({{std::string(200, 'n'), Bytes(kMacA, kMacA + 6)}});
	dgcp2_body b = view(bb.bytes);
	cmm_interface_list options;
	ASSERT_EQ(cmm_message_read_options(&b, &options), AUD_SUCCESS);
	// 200 characters arrive; the first 63 are kept and the MAC after the name is still read.
	EXPECT_EQ(narrow(options.entries[0].name), std::string(63, 'n'));
	EXPECT_EQ(0, std::memcmp(options.entries[0].mac, kMacA, 6));
}

// The layout of a system state, written from the message definition.
Bytes systemStateBody(uint16_t status, const std::string &name, const std::vector<BodyBuilder::Iface> &current,
	const std::vector<BodyBuilder::Iface> *pending, const std::vector<std::pair<std::string, uint32_t>> &processes)
{
	BodyBuilder bb;
	// Slot 0 holds the status itself; slots 1 to 4 get the offsets of the device name, the current
	// tree, the pending tree (left 0 when there is none) and the process array, filled by setSlot
	// once each item has been added.
	uint16_t root = bb.array({status, 0, 0, 0, 0});
	bb.setSlot(root, 1, bb.text(name));
	bb.setSlot(root, 2, bb.interfaceTree(current));
	if (pending)
		bb.setSlot(root, 3, bb.interfaceTree(*pending));
	uint16_t procs = bb.array(std::vector<uint16_t>(processes.size(), 0));
	bb.setSlot(root, 4, procs);
	for (size_t i = 0; i < processes.size(); i++)
	{
		// Each process is an array of three slots: name offset, pid offset, and the flag value,
		// here alternating 0 and 1 by index.
		uint16_t p = bb.array({0, 0, static_cast<uint16_t>(i & 1)});
		bb.setSlot(procs, i, p);
		bb.setSlot(p, 0, bb.text(processes[i].first));
		bb.setSlot(p, 1, bb.u32(processes[i].second));
	}
	return bb.bytes;
}

TEST(CmmRead, SystemStateFields)
{
	std::vector<BodyBuilder::Iface> cur = {
		{"eth0", Bytes(kMacA, kMacA + 6)}, {"", Bytes(6, 0)}, {"eth9", Bytes(kMacB, kMacB + 6)}};
	std::vector<BodyBuilder::Iface> pend = {{"eth1", Bytes(kMacB, kMacB + 6)}};
	// The 40-character device name, the three current entries and the 100-character process name
	// all exceed what the reader keeps, giving 31 characters, 2 entries and 63 characters below.
	Bytes bytes = systemStateBody(
		2, std::string(40, 'D'), cur, &pend, {{"Quendariset", 77}, {std::string(100, 'p'), 0xFFFFFFFF}});
	dgcp2_body b = view(bytes);
	cmm_system_state s;
	ASSERT_EQ(cmm_message_read_system_state(&b, &s), AUD_SUCCESS);
	EXPECT_EQ(s.status, 2);
	EXPECT_EQ(std::string(s.device_name), std::string(31, 'D'));
	ASSERT_EQ(s.current.count, 2); // a configuration keeps 2
	EXPECT_TRUE(cmm_interface_is_set(&s.current.entries[0]));
	// Entry 1 was written with an empty name and a zero MAC, so it reads back as unset.
	EXPECT_FALSE(cmm_interface_is_set(&s.current.entries[1]));
	// Status 2 is Changing, the state in which the getter returns the pending configuration.
	ASSERT_NE(cmm_system_state_get_pending_config(&s), nullptr);
	EXPECT_EQ(narrow(s.pending.entries[0].name), "eth1");
	ASSERT_EQ(s.process_count, 2);
	EXPECT_STREQ(s.processes[0].name, "Quendariset");
	EXPECT_EQ(s.processes[0].pid, 77u);
	EXPECT_EQ(s.processes[0].flag, 0);
	EXPECT_EQ(std::string(s.processes[1].name), std::string(63, 'p'));
	EXPECT_EQ(s.processes[1].flag, 1);
}

TEST(CmmRead, SystemStatePendingOnlyWhileChanging)
{
	std::vector<BodyBuilder::Iface> cur = {{"eth0", Bytes(kMacA, kMacA + 6)}};
	// Changing, but with the pending slot 0: the pending list is empty and the getter returns
	// null.
	Bytes noPending = systemStateBody(2, "pc", cur, nullptr, {});
	dgcp2_body b = view(noPending);
	cmm_system_state s;
	ASSERT_EQ(cmm_message_read_system_state(&b, &s), AUD_SUCCESS);
	EXPECT_EQ(s.pending.count, 0);
	EXPECT_EQ(cmm_system_state_get_pending_config(&s), nullptr);

	// Status 1 (Ready): the pending tree is still read into the struct, yet the getter returns
	// null, while the current configuration is available.
	Bytes ready = systemStateBody(1, "pc", cur, &cur, {});
	b = view(ready);
	ASSERT_EQ(cmm_message_read_system_state(&b, &s), AUD_SUCCESS);
	EXPECT_EQ(s.pending.count, 1);
	EXPECT_EQ(cmm_system_state_get_pending_config(&s), nullptr);
	EXPECT_NE(cmm_system_state_get_current_config(&s), nullptr);

	// Status 0 (Unknown) makes the current-configuration getter return null too.
	Bytes unknown = systemStateBody(0, "pc", cur, nullptr, {});
	b = view(unknown);
	ASSERT_EQ(cmm_message_read_system_state(&b, &s), AUD_SUCCESS);
	EXPECT_EQ(cmm_system_state_get_current_config(&s), nullptr);
}

TEST(CmmRead, SystemStateStopsAtTheFirstBadFieldAndKeepsTheEarlierOnes)
{
	cmm_system_state s;
	// A root of four slots is one short of the five a system state needs, so nothing is read and
	// status stays 0.
	Bytes four = {0, 4, 0, 1, 0, 0, 0, 0, 0, 0};
	dgcp2_body b = view(four);
	EXPECT_EQ(cmm_message_read_system_state(&b, &s), AUD_ERR_NODATA);
	EXPECT_EQ(s.status, 0);

	BodyBuilder bb;
	uint16_t root = bb.array({1, 0, 0, 0, 0});
	bb.setSlot(root, 1, bb.text("host"));
	// The status and device name are read before the tree fails, so they survive while the current
	// list stays empty.
	bb.setSlot(root, 2, bb.array({})); // a tree with an empty first array
	b = view(bb.bytes);
	EXPECT_EQ(cmm_message_read_system_state(&b, &s), AUD_ERR_NODATA);
	EXPECT_EQ(s.status, 1);
	EXPECT_STREQ(s.device_name, "host");
	EXPECT_EQ(s.current.count, 0);

	Bytes empty;
	b = view(empty);
	// An empty body is rejected as a parameter error, not as missing data.
	EXPECT_EQ(cmm_message_read_system_state(&b, &s), AUD_ERR_INVALIDPARAMETER);
}

TEST(CmmRead, SetConfigRequestAsTheManagerSeesIt)
{
	BodyBuilder bb;
	// Flags 3 carry both the interfaces and the lock bits, so the third slot's 1 is read as lock
	// true.
	uint16_t root = bb.array({3, 0, 1});
	bb.setSlot(root, 1, bb.interfaceTree({{"eth0", Bytes(kMacA, kMacA + 6)}, {"", Bytes(6, 0)}}));
	dgcp2_body b = view(bb.bytes);
	uint16_t flags;
	cmm_interface_list list;
	bool lock;
	ASSERT_EQ(cmm_message_read_set_config_request(&b, &flags, &list, &lock), AUD_SUCCESS);
	EXPECT_EQ(flags, 3);
	EXPECT_TRUE(lock);
	ASSERT_EQ(list.count, 2);
	EXPECT_EQ(narrow(list.entries[0].name), "eth0");
	EXPECT_FALSE(cmm_interface_is_set(&list.entries[1]));

	// The same bytes the connect-request writer produced above, read back as the manager would.
	Bytes connect = {
		0, 3, 0, 8, 0, 0x14, 0, 0, 'Q', 'u', 'e', 'n', 'd', 'a', 'r', 'i', 's', 'e', 't', 0, 0, 0, 0x12, 0x34};
	b = view(connect);
	char name[64];
	uint32_t pid;
	uint16_t flag;
	ASSERT_EQ(cmm_message_read_connect_request(&b, name, sizeof name, &pid, &flag), AUD_SUCCESS);
	EXPECT_STREQ(name, "Quendariset");
	EXPECT_EQ(pid, 0x1234u);
	EXPECT_EQ(flag, 0);
}

// The manager-side writers produce what the client reads back.
TEST_F(Writer, ManagerSideRoundTrips)
{
	// Comparing whole structs with memcmp means each reader must reproduce every field, including
	// unused entries, exactly as the zero-initialised originals hold them.
	cmm_server_version v{1, 2, 3, 4}, rv;
	ASSERT_EQ(cmm_message_write_connect_response(&m, &v), AUD_SUCCESS);
	dgcp2_body b;
	dgcp2_message_get_body(&m, &b);
	ASSERT_EQ(cmm_message_read_connect_response(&b, &rv), AUD_SUCCESS);
	EXPECT_EQ(0, std::memcmp(&v, &rv, sizeof v));

	cmm_interface_list options{}, ro;
	for (int i = 0; i < 16; i++)
	{
		uint8_t mac[6] = {2, 0, 0, 0, 0, static_cast<uint8_t>(i)};
		cmm_interface_set(&options.entries[i], ("Ethernet " + std::to_string(i)).c_str(), mac);
	}
	options.count = 16;
	dgcp2_message_init(&m, CMM_PROTOCOL_VERSION, CMM_OPCODE_OPTIONS);
	ASSERT_EQ(cmm_message_write_options(&m, &options), AUD_SUCCESS);
	dgcp2_message_get_body(&m, &b);
	ASSERT_EQ(cmm_message_read_options(&b, &ro), AUD_SUCCESS);
	EXPECT_EQ(0, std::memcmp(&options, &ro, sizeof options));

	cmm_system_state s{}, rs;
	s.status = CMM_SYSTEM_STATUS_CHANGING;
	std::strcpy(s.device_name, "studio-pc");
	s.current.count = 1;
	s.current.entries[0] = options.entries[3];
	// Pending holds two entries with entry 0 left zeroed, so an unset entry ahead of a set one
	// must survive the trip.
	s.pending.count = 2;
	s.pending.entries[1] = options.entries[4];
	// All sixteen processes, with alternating flags, must come back unchanged.
	s.process_count = 16;
	for (int i = 0; i < 16; i++)
	{
		std::snprintf(s.processes[i].name, sizeof s.processes[i].name, "process %d", i);
		s.processes[i].pid = 1000u + i;
		s.processes[i].flag = i % 2;
	}
	dgcp2_message_init(&m, CMM_PROTOCOL_VERSION, CMM_OPCODE_SYSTEM_STATE);
	ASSERT_EQ(cmm_message_write_system_state(&m, &s), AUD_SUCCESS);
	dgcp2_message_get_body(&m, &b);
	ASSERT_EQ(cmm_message_read_system_state(&b, &rs), AUD_SUCCESS);
	EXPECT_EQ(0, std::memcmp(&s, &rs, sizeof s));
}

} // namespace
