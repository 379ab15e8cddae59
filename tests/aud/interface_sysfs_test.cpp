// The Linux layer of the interface list on a made-up /sys/class/net tree:
// the kind of device, the operational state and the link speed.
#include "aud/aud_interface_platform.h"

#include <net/if.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class SysfsTree : public ::testing::Test
{
  protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/aud_sysfs_XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		root = tmpl;
		net = root / "class" / "net";
		fs::create_directories(net);
		aud_interface_platform_set_sysfs_root(net.c_str());
	}
	void TearDown() override
	{
		aud_interface_platform_set_sysfs_root(nullptr);
		fs::remove_all(root);
	}
	// An interface whose entry links to a device directory, as the kernel
	// lays them out.
	fs::path device(const std::string &name, const std::string &under)
	{
		fs::path dev = root / "devices" / under / name;
		fs::create_directories(dev);
		fs::create_directory_symlink(dev, net / name);
		return dev;
	}
	static void write(const fs::path &file, const std::string &text) { std::ofstream(file) << text; }

	fs::path root, net;
};

} // namespace

TEST_F(SysfsTree, KindOfDevice)
{
	device("eth0", "pci0000:00/0000:00:1f.6/net");
	fs::create_directory(device("wlan0", "pci0000:00/0000:02:00.0/net") / "wireless");
	fs::create_directory(device("wlp1", "pci0000:00/0000:03:00.0/net") / "phy80211");
	device("veth0", "virtual/net");
	device("bnep0", "virtual/net");
	write(device("bt0", "platform/hci0/net") / "uevent", "INTERFACE=bt0\nDEVTYPE=bluetooth\n");
	write(device("fw0", "pci0000:00/0000:04:00.0/fw0/net") / "type", "24\n");
	write(device("eth1", "pci0000:00/0000:05:00.0/net") / "type", "1\n");
	fs::create_directory(device("vwifi0", "virtual/net") / "wireless");

	struct Case
	{
		const char *name;
		unsigned flags;
		aud_interface_media media;
	} cases[] = {
		{"eth0", 0, AUD_MEDIA_OTHER},
		{"eth1", 0, AUD_MEDIA_OTHER},
		{"wlan0", 0, AUD_MEDIA_WIRELESS},
		{"wlp1", 0, AUD_MEDIA_WIRELESS},
		{"veth0", 0, AUD_MEDIA_VIRTUAL},
		{"bnep0", 0, AUD_MEDIA_BLUETOOTH},
		{"bt0", 0, AUD_MEDIA_BLUETOOTH},
		{"fw0", 0, AUD_MEDIA_IEEE1394},
		{"vwifi0", 0, AUD_MEDIA_WIRELESS},        // wireless wins over virtual
		{"lo", IFF_LOOPBACK, AUD_MEDIA_LOOPBACK}, // the flag decides, no entry needed
		{"gone0", 0, AUD_MEDIA_UNREADABLE},
	};
	for (const Case &c : cases)
	{
		EXPECT_EQ(aud_interface_platform_media(c.name, c.flags), c.media) << c.name;
	}
	aud_interface_facts f{};
	f.media = aud_interface_platform_media("gone0", 0);
	EXPECT_EQ(aud_interface_classify(&f), AUD_INTERFACE_TYPE_WIRED); // unreadable counts as wired
}

TEST_F(SysfsTree, OperationalStateAndSpeed)
{
	fs::path eth = device("eth0", "pci0000:00/0000:00:1f.6/net");
	write(eth / "operstate", "up\n");
	write(eth / "speed", "1000\n");
	fs::path lo = device("lo", "virtual/net");
	write(lo / "operstate", "unknown\n");
	fs::path down = device("eth1", "pci0000:00/0000:00:1f.7/net");
	write(down / "operstate", "down\n");
	write(down / "speed", "-1\n");

	const unsigned running = IFF_UP | IFF_RUNNING;
	struct Case
	{
		const char *name;
		unsigned flags;
		bool up;
		uint64_t bps;
	} cases[] = {
		{"eth0", running, true, 1000000000u}, {"lo", running, true, 0}, // "unknown" while running counts as up
		{"lo", IFF_UP, false, 0}, {"eth1", running, false, 0},          // the state file wins over the flags
		{"none", running, true, 0},                                     // no entry: the flags decide
	};
	for (const Case &c : cases)
	{
		bool up = !c.up;
		uint64_t bps = 1;
		aud_interface_platform_link(c.name, c.flags, &up, &bps);
		EXPECT_EQ(up, c.up) << c.name << " " << c.flags;
		EXPECT_EQ(bps, c.bps) << c.name;
	}
}
