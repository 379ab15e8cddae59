// The interface lists, the request list and the system-status names.
#include <gtest/gtest.h>

#include "cmm/cmm_interface_list.h"
#include "cmm/cmm_system_state.h"

namespace {

// kMac1 and kMac2 belong to the fixture's two options; kMac9 matches neither.
const uint8_t kMac1[6] = {0, 1, 2, 3, 4, 5};
const uint8_t kMac2[6] = {0, 1, 2, 3, 4, 6};
const uint8_t kMac9[6] = {9, 9, 9, 9, 9, 9};

// Two options, eth0 and eth1, and an empty request list; clear must run first because the list
// member has no initialiser.
struct RequestList : ::testing::Test
{
	cmm_interface_list options{};
	cmm_request_list list;
	void SetUp() override
	{
		cmm_interface_set(&options.entries[0], "eth0", kMac1);
		cmm_interface_set(&options.entries[1], "eth1", kMac2);
		options.count = 2;
		cmm_request_list_clear(&list);
	}
};

TEST_F(RequestList, AddsCopiesByMacAndHoldsTwo)
{
	// A MAC not among the options is rejected as bad data, and nothing is added, as the count of 2
	// below shows.
	EXPECT_EQ(cmm_request_list_add(&list, &options, kMac9), AUD_ERR_INVALIDDATA);
	ASSERT_EQ(cmm_request_list_add(&list, &options, kMac2), AUD_SUCCESS);
	ASSERT_EQ(cmm_request_list_add_empty(&list), AUD_SUCCESS);
	// The list holds two entries, so a third is refused whether it is copied from the options or
	// empty.
	EXPECT_EQ(cmm_request_list_add(&list, &options, kMac1), AUD_ERR_INVALIDPARAMETER);
	EXPECT_EQ(cmm_request_list_add_empty(&list), AUD_ERR_INVALIDPARAMETER);
	ASSERT_EQ(cmm_interface_list_get_count(&list), 2);
	// Character 3 of the copied name is '1', showing the entry for kMac2 (eth1) was taken rather
	// than the first option.
	EXPECT_EQ(cmm_interface_get_name(cmm_interface_list_get(&list, 0))[3], '1');
	EXPECT_TRUE(cmm_interface_is_set(cmm_interface_list_get(&list, 0)));
	EXPECT_FALSE(cmm_interface_is_set(cmm_interface_list_get(&list, 1)));
	// Index 2 is past the count and yields null.
	EXPECT_EQ(cmm_interface_list_get(&list, 2), nullptr);
	cmm_request_list_clear(&list);
	EXPECT_EQ(cmm_interface_list_get_count(&list), 0);
}

TEST_F(RequestList, FindByExactWideName)
{
	const uint16_t eth1[] = {'e', 't', 'h', '1', 0};
	const uint16_t eth[] = {'e', 't', 'h', 0};
	const uint16_t eth10[] = {'e', 't', 'h', '1', '0', 0};
	// The match is on the whole wide name: a prefix such as "eth" or a longer "eth10" finds
	// nothing.
	EXPECT_EQ(cmm_interface_list_find_name(&options, eth1), &options.entries[1]);
	EXPECT_EQ(cmm_interface_list_find_name(&options, eth), nullptr);
	EXPECT_EQ(cmm_interface_list_find_name(&options, eth10), nullptr);

	// a set entry may have a MAC of zeros but a name, or no name but a MAC
	cmm_interface only_name;
	// A null MAC still leaves the entry set because it has a name.
	cmm_interface_set(&only_name, "x", nullptr);
	EXPECT_TRUE(cmm_interface_is_set(&only_name));
}

TEST(SystemStatus, Names)
{
	const char *names[] = {"Unknown", "Ready", "Changing", "Invalid Config", "Options Changed", "???"};
	for (uint16_t i = 0; i < 6; i++)
		EXPECT_STREQ(cmm_system_status_name(i), names[i]);
	EXPECT_STREQ(cmm_system_status_name(0xFFFF), "???");
}

} // namespace

#include <cstdio>
#include <cstring>
#include <string>

#include "aud/aud_log.h"
#include "cmm/cmm_dump.h"

namespace {

TEST(CmmDump, StateAndRequestLines)
{
	// The logger sends both streams to a temporary file at debug level without timestamps, so the
	// output can be compared as exact text.
	aud_logger *logger = nullptr;
	ASSERT_EQ(aud_logger_new(&logger), AUD_SUCCESS);
	FILE *out = tmpfile();
	aud_logger_set_gate_level(logger, AUD_LOG_DEBUG);
	aud_logger_set_level(logger, AUD_LOG_DEST_STDOUT, AUD_LOG_DEBUG);
	aud_logger_set_timestamp(logger, AUD_LOG_DEST_STDOUT, false);
	aud_logger_set_streams(logger, out, out);

	cmm_system_state s{};
	s.status = CMM_SYSTEM_STATUS_CHANGING;
	std::strcpy(s.device_name, "studio-pc");
	cmm_interface_set(&s.current.entries[0], "eth0", kMac1);
	s.current.count = 1;
	cmm_interface_set(&s.pending.entries[0], "x", kMac2);
	// Once a name holds a unit above 127, the dump prints the whole name as four-digit hex codes,
	// so both units appear as 00e9 0062.
	s.pending.entries[0].name[0] = 0x00E9; // above 127: shown as codes
	s.pending.entries[0].name[1] = 'b';
	s.pending.count = 1;
	std::strcpy(s.processes[0].name, "Quendariset");
	s.processes[0].pid = 42;
	s.processes[0].flag = 1;
	s.process_count = 1;
	cmm_system_state_dump(logger, AUD_LOG_DEBUG, "  ", &s);
	// The request points at the current list; its lock flag makes the Lock line appear, showing
	// the false value.
	cmm_config_request r{CMM_CONFIG_FLAG_INTERFACES | CMM_CONFIG_FLAG_LOCK, &s.current, false};
	cmm_config_request_dump(logger, AUD_LOG_DEBUG, "", &r);
	cmm_system_state_dump(logger, AUD_LOG_VERBOSE, "", &s); // above the gate: nothing

	// Flushing and rewinding are needed before reading back what the logger wrote to the same
	// file.
	fflush(out);
	rewind(out);
	std::string text;
	char buf[512];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, out)) > 0)
		text.append(buf, n);
	fclose(out);
	aud_logger_delete(logger);
	EXPECT_EQ(text,
		"Debug   System status: Changing\n"
		"Debug   Device Name: studio-pc\n"
		"Debug   Current config:\n"
		"Debug     Interface 0: eth0 (00:01:02:03:04:05)\n"
		"Debug   Pending config:\n"
		"Debug     Interface 0: 00e9 0062 (00:01:02:03:04:06)\n"
		"Debug   Processes:\n"
		"Debug     0: Quendariset 42 true\n"
		"Debug Config:\n"
		"Debug   Interface 0: eth0 (00:01:02:03:04:05)\n"
		"Debug Lock: false\n");
}

} // namespace
