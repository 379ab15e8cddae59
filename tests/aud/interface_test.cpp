// The interface list: records built from made-up platform facts (types,
// netmasks, link speeds, index check, order), and the real list of this
// computer.
#include "aud/aud_interface.h"
#include "aud/aud_interface_platform.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Zeroed facts with the friendly and system names equal; if_speed_error is NOTSUPPORTED so that a
// failing second speed source has an error to report.
aud_interface_facts facts(const char *name, uint32_t index, aud_interface_media media = AUD_MEDIA_OTHER)
{
	aud_interface_facts f;
	memset(&f, 0, sizeof f);
	snprintf(f.name, sizeof f.name, "%s", name);
	snprintf(f.system_name, sizeof f.system_name, "%s", name);
	f.index = index;
	f.media = media;
	f.if_speed_error = AUD_ERR_NOTSUPPORTED;
	return f;
}

// Expects the builder to succeed and returns a copy of its records; the builder's list is released
// before returning.
std::vector<aud_interface> build(const std::vector<aud_interface_facts> &in, aud_logger *logger = nullptr)
{
	aud_interface *list = nullptr;
	unsigned count = 0;
	EXPECT_EQ(
		aud_interface_build_list(logger, in.data(), static_cast<unsigned>(in.size()), &list, &count), AUD_SUCCESS);
	// The copy has to be made before the free on the next line, which releases the records.
	std::vector<aud_interface> out(list, list + count);
	aud_interface_list_free(list);
	return out;
}

// Gives "" when conversion fails, so an unset address compares as an empty string.
std::string text_of(const aud_sockaddr &a)
{
	char buf[AUD_SOCKADDR_TEXT_SIZE];
	return aud_sockaddr_to_text(&a, false, buf, sizeof buf) == AUD_SUCCESS ? buf : "";
}

// A logger whose standard-output destination writes into a temporary file.
struct CapturedLog
{
	// Members start in declaration order, so the temporary file exists before the constructor
	// hands it to the logger.
	aud_logger *logger = nullptr;
	FILE *file = tmpfile();
	CapturedLog()
	{
		aud_logger_new(&logger);
		// Both streams go to the one file, so warnings and debug lines are read back together.
		aud_logger_set_streams(logger, file, file);
		// Both the gate and the stdout destination are at verbose, so Debug lines reach the file;
		// timestamps are off so whole lines can be matched exactly.
		aud_logger_set_gate_level(logger, AUD_LOG_VERBOSE);
		aud_logger_set_level(logger, AUD_LOG_DEST_STDOUT, AUD_LOG_VERBOSE);
		aud_logger_set_timestamp(logger, AUD_LOG_DEST_STDOUT, false);
	}
	~CapturedLog()
	{
		// The logger is deleted first, while the stream it was given is still open.
		aud_logger_delete(logger);
		fclose(file);
	}
	std::string text()
	{
		// Flushing and rewinding reads everything written so far from the start.
		fflush(file);
		rewind(file);
		std::string s;
		int c;
		while ((c = fgetc(file)) != EOF)
		{
			s.push_back(static_cast<char>(c));
		}
		return s;
	}
};

} // namespace

TEST(AudInterfaceBuild, SortedByTypeThenIndex)
{
	// Wired records come before wireless ones, and wired ones are ordered by index, so the
	// expected order is 7, 12, then 3.
	auto list = build({facts("wired12", 12), facts("wifi3", 3, AUD_MEDIA_WIRELESS), facts("wired7", 7)});
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0].index, 7u);
	EXPECT_EQ(list[1].index, 12u);
	EXPECT_EQ(list[2].index, 3u);
	EXPECT_EQ(list[2].type, static_cast<uint32_t>(AUD_INTERFACE_TYPE_WIRELESS));
}

TEST(AudInterfaceBuild, ClassificationFromPlatformFacts)
{
	struct Case
	{
		aud_interface_media media;
		aud_interface_type type;
	} cases[] = {
		{AUD_MEDIA_OTHER, AUD_INTERFACE_TYPE_WIRED},
		{AUD_MEDIA_UNREADABLE, AUD_INTERFACE_TYPE_WIRED},
		{AUD_MEDIA_NOT_TEXT, AUD_INTERFACE_TYPE_UNKNOWN},
		{AUD_MEDIA_LOOPBACK, AUD_INTERFACE_TYPE_LOOPBACK},
		{AUD_MEDIA_WIRELESS, AUD_INTERFACE_TYPE_WIRELESS},
		{AUD_MEDIA_VIRTUAL, AUD_INTERFACE_TYPE_VIRTUAL},
		{AUD_MEDIA_IEEE1394, AUD_INTERFACE_TYPE_IEEE1394},
		{AUD_MEDIA_BLUETOOTH, AUD_INTERFACE_TYPE_BLUETOOTH},
	};
	for (const Case &c : cases)
	{
		aud_interface_facts f = facts("x", 1, c.media);
		EXPECT_EQ(aud_interface_classify(&f), c.type) << c.media;
	}
	// Loopback sorts after wired, so "lo" lands second.
	auto list = build({facts("lo", 1, AUD_MEDIA_LOOPBACK), facts("eth0", 2)});
	ASSERT_STREQ(list[1].name, "lo"); // wired (1) sorts before loopback (2)
	EXPECT_TRUE(list[1].loopback);
	EXPECT_FALSE(list[0].loopback);
}

TEST(AudInterfaceBuild, NetmaskFromPrefixLength)
{
	struct Case
	{
		uint32_t prefix;
		const char *mask;
	} cases[] = {
		{0, "0.0.0.0"},
		{8, "255.0.0.0"},
		{24, "255.255.255.0"},
		{25, "255.255.255.128"},
		{32, "255.255.255.255"},
		{40, "255.255.255.255"},
	};
	for (const Case &c : cases)
	{
		aud_interface_facts f = facts("eth0", 2);
		f.has_address = true;
		f.address = 0xC0000202u;
		f.has_prefix = true;
		f.prefix_length = c.prefix;
		auto list = build({f});
		EXPECT_EQ(text_of(list[0].netmask), c.mask) << c.prefix;
		EXPECT_EQ(text_of(list[0].address), "192.0.2.2");
	}
	// With neither has_address nor has_prefix, both stay unset.
	auto none = build({facts("eth0", 2)});
	EXPECT_FALSE(aud_sockaddr_is_set(&none[0].netmask));
	EXPECT_FALSE(aud_sockaddr_is_set(&none[0].address));
}

TEST(AudInterfaceBuild, IndexAbove16BitsIsWarnedAndCut)
{
	CapturedLog log;
	// 0x10005 is 65541; the index is kept, and pktinfo_index keeps its low 16 bits, 5, with a
	// warning.
	auto list = build({facts("eth9", 0x10005)}, log.logger);
	EXPECT_EQ(list[0].index, 0x10005u);
	EXPECT_EQ(list[0].pktinfo_index, 5u);
	EXPECT_NE(log.text().find("Warning aud_interface_list: Possible windows interface index corruption: "
							  "interface eth9 claims to have index 65541.Setting pktinfo_index to 5.\n"),
		std::string::npos);

	CapturedLog quiet;
	// An index that fits in 16 bits is copied unchanged and logs nothing about corruption.
	list = build({facts("eth1", 7)}, quiet.logger);
	EXPECT_EQ(list[0].pktinfo_index, 7u);
	EXPECT_EQ(quiet.text().find("corruption"), std::string::npos);
}

TEST(AudInterfaceBuild, LinkSpeedRules)
{
	// Builds an up interface with tx and rx speeds from the first source and an optional second
	// source.
	auto up = [](uint64_t tx, uint64_t rx, bool if_ok, uint64_t if_bps) {
		aud_interface_facts f = facts("eth0", 2);
		f.oper_up = true;
		f.tx_speed_bps = tx;
		f.rx_speed_bps = rx;
		f.if_speed_ok = if_ok;
		f.if_speed_bps = if_bps;
		return f;
	};
	struct Case
	{
		aud_interface_facts f;
		uint32_t mbps;
	} cases[] = {
		{up(1000000000, 1000000000, false, 0), 1000},
		{up(100000000, 1000000000, true, 100000000), 100}, // differ: second source
		{up(500000, 500000, true, 2000000), 2},            // below a megabit: second source
		{up(100000000, 10000000, false, 0), 0},            // second source fails
	};
	for (Case &c : cases)
	{
		EXPECT_EQ(build({c.f})[0].link_speed, c.mbps);
	}
	aud_interface_facts down = up(1000000000, 1000000000, true, 1000000000);
	// A down interface reports speed 0 even with all sources agreeing.
	down.oper_up = false;
	auto list = build({down});
	EXPECT_EQ(list[0].link_speed, 0u);
	EXPECT_FALSE(list[0].up);

	CapturedLog log;
	// The failing case logs its tx, rx and up state and a warning built from if_speed_error.
	build({up(100000000, 10000000, false, 0)}, log.logger);
	std::string text = log.text();
	EXPECT_NE(text.find("Debug aud_interface_list: UP=1 TX=100000000 RX=10000000\n"), std::string::npos);
	EXPECT_NE(text.find("Warning aud_interface_list: Error using GetIfEntry to get link speed for interface 2: "
						"operation not supported: (0x0009=NOTSUPPORTED)\n"),
		std::string::npos);
}

TEST(AudInterfaceBuild, NamesFlagsAndAddresses)
{
	aud_interface_facts f = facts("", 4);
	snprintf(f.system_name, sizeof f.system_name, "%s", "enp3s0");
	f.no_multicast_flag = true;
	f.has_gateway = true;
	f.gateway = 0xC0000201u;
	f.has_dns = true;
	f.dns_server = 0xC0000235u;
	snprintf(f.dns_suffix, sizeof f.dns_suffix, "%s", "example.test");
	f.mac[0] = 0x02;
	f.mac[5] = 0x7f;
	auto list = build({f});
	EXPECT_STREQ(list[0].name, "enp3s0"); // empty friendly name: the system name
	EXPECT_FALSE(list[0].multicast);
	EXPECT_EQ(text_of(list[0].gateway), "192.0.2.1");
	EXPECT_EQ(text_of(list[0].dns_server), "192.0.2.53");
	EXPECT_STREQ(list[0].dns_suffix, "example.test");
	EXPECT_EQ(list[0].mac[0], 0x02);
	EXPECT_EQ(list[0].mac[5], 0x7f);

	// A non-null sentinel and a count of 9 show that an empty build overwrites both outputs.
	aud_interface *out = reinterpret_cast<aud_interface *>(1);
	unsigned count = 9;
	EXPECT_EQ(aud_interface_build_list(nullptr, nullptr, 0, &out, &count), AUD_SUCCESS);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(count, 0u);
	// A null output list pointer is rejected.
	EXPECT_EQ(aud_interface_build_list(nullptr, nullptr, 0, nullptr, &count), AUD_ERR_INVALIDPARAMETER);
}

// Runs against this computer's real interfaces and needs a loopback that is up at 127.0.0.1.
TEST(AudInterfaceList, ThisComputerHasAnUpLoopback)
{
	aud_interface lo;
	ASSERT_EQ(aud_interface_find_loopback(&lo), AUD_SUCCESS);
	EXPECT_EQ(lo.type, static_cast<uint32_t>(AUD_INTERFACE_TYPE_LOOPBACK));
	EXPECT_TRUE(lo.up);
	EXPECT_EQ(text_of(lo.address), "127.0.0.1");
	// pktinfo_index is the low 16 bits of the index here as well.
	EXPECT_EQ(lo.pktinfo_index, lo.index & 0xFFFFu);

	aud_interface by_index;
	ASSERT_EQ(aud_interface_find_by_index(lo.index, &by_index), AUD_SUCCESS);
	EXPECT_STREQ(by_index.name, lo.name);
	EXPECT_EQ(aud_interface_find_by_index(0xFFFFFFF0u, &by_index), AUD_ERR_NOTFOUND);
	EXPECT_EQ(aud_interface_find_loopback(nullptr), AUD_ERR_INVALIDPARAMETER);

	aud_interface *list;
	unsigned count;
	ASSERT_EQ(aud_interface_list(&list, &count), AUD_SUCCESS);
	ASSERT_GE(count, 1u);
	// The check is strict, so two records of one type with the same index would fail it.
	for (unsigned i = 1; i < count; i++)
	{
		EXPECT_TRUE(
			list[i - 1].type < list[i].type || (list[i - 1].type == list[i].type && list[i - 1].index < list[i].index));
	}
	aud_interface_list_free(list);
	EXPECT_EQ(aud_interface_list(nullptr, &count), AUD_ERR_INVALIDPARAMETER);
}
