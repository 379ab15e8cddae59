/*
 * Checks that buildAdapterList turns a getifaddrs-style interface chain plus a sysfs-like
 * directory tree into adapter records, each with a description, an up state, a MAC and its
 * distinct IPv4 addresses. FakeList builds the ifaddrs chain with link-layer and IPv4 entries.
 * SysNet creates a temporary tree holding per-interface operstate files and device/driver
 * symlinks. Each test passes both to buildAdapterList and checks which interfaces are kept, in
 * what order, and whether each counts as up. One test compares the up rule with
 * aud_interface_platform_oper_up, and another calls listNetworkAdapters on the real machine.
 */
#include "controller/AdapterList.h"

#include "aud/aud_interface_platform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <linux/if_packet.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

namespace
{
// A hand-made getifaddrs() list.
struct FakeList
{
    // Deques keep element addresses stable on push_back, so the ifa_next, ifa_name and ifa_addr
    // pointers into them stay valid as entries are added.
    std::deque<struct ifaddrs> nodes;
    std::deque<struct sockaddr_ll> links;
    std::deque<struct sockaddr_in> inets;
    std::deque<std::string> names;

    // Each node starts zeroed, so the newest one ends the chain with a null ifa_next and has no
    // address until link or inet sets one; it is then hung on the previous node.
    struct ifaddrs* add (const char* name, unsigned flags)
    {
        names.push_back (name);
        nodes.push_back ({});
        struct ifaddrs& n = nodes.back();
        n.ifa_name = names.back().data();
        n.ifa_flags = flags;
        if (nodes.size() > 1)
            nodes[nodes.size() - 2].ifa_next = &n;
        return &n;
    }

    void link (const char* name, unsigned flags, unsigned short hatype, std::initializer_list<uint8_t> mac)
    {
        auto* n = add (name, flags);
        links.push_back ({});
        auto& ll = links.back();
        ll.sll_family = AF_PACKET;
        ll.sll_hatype = hatype;
        // An empty MAC gives a length of 0, and the tests show such an interface is dropped.
        ll.sll_halen = static_cast<unsigned char> (mac.size());
        std::copy (mac.begin(), mac.end(), ll.sll_addr);
        n->ifa_addr = reinterpret_cast<struct sockaddr*> (&ll);
    }

    void inet (const char* name, unsigned flags, const char* address)
    {
        auto* n = add (name, flags);
        inets.push_back ({});
        auto& in = inets.back();
        in.sin_family = AF_INET;
        // inet_addr yields network order, the form the tests compare ipv4Addresses against.
        in.sin_addr.s_addr = inet_addr (address);
        n->ifa_addr = reinterpret_cast<struct sockaddr*> (&in);
    }

    const struct ifaddrs* head() const { return nodes.empty() ? nullptr : &nodes.front(); }
};

struct SysNet
{
    std::filesystem::path root;
    SysNet()
    {
        char tmpl[] = "/tmp/quen-sysnet-XXXXXX";
        // mkdtemp fills in the XXXXXX in place; the directory and everything in it are removed
        // when the object is destroyed.
        root = mkdtemp (tmpl);
    }
    ~SysNet() { std::filesystem::remove_all (root); }

    void operstate (const char* name, const char* state)
    {
        std::filesystem::create_directories (root / name);
        std::ofstream (root / name / "operstate") << state << "\n";
    }
    void driver (const char* name, const char* driverName)
    {
        std::filesystem::create_directories (root / name / "device");
        std::filesystem::create_directories (root / "drivers" / driverName);
        // device/driver is a symlink into drivers/, as in sysfs; the test expects the target's
        // directory name to appear in the description.
        std::filesystem::create_directory_symlink (root / "drivers" / driverName, root / name / "device" / "driver");
    }
};

constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;
}

TEST (AdapterList, CollectsAdaptersWithMacAndDistinctIPv4)
{
    FakeList l;
    SysNet sys;
    l.link ("lo", upRunning | IFF_LOOPBACK, ARPHRD_LOOPBACK, { 0, 0, 0, 0, 0, 0 });
    l.inet ("lo", upRunning | IFF_LOOPBACK, "127.0.0.1");
    l.link ("eth0", upRunning, ARPHRD_ETHER, { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff });
    l.link ("tun0", upRunning, ARPHRD_NONE, {});   // no hardware address
    l.link ("wlan0", IFF_UP, ARPHRD_ETHER, { 2, 3, 4, 5, 6, 7 });
    l.inet ("eth0", upRunning, "192.0.2.10");
    l.inet ("eth0", upRunning, "192.0.2.10");   // listed twice
    l.inet ("eth0", upRunning, "192.0.2.11");
    l.inet ("tun0", upRunning, "10.8.0.1");
    sys.driver ("eth0", "e1000e");
    sys.operstate ("eth0", "up");
    sys.operstate ("wlan0", "dormant");

    const auto adapters = buildAdapterList (l.head(), sys.root.string());
    ASSERT_EQ (adapters.size(), 2u);

    EXPECT_EQ (adapters[0].description, u"eth0 (e1000e)");
    EXPECT_TRUE (adapters[0].up);
    ASSERT_EQ (adapters[0].ipv4Addresses.size(), 2u);
    EXPECT_EQ (adapters[0].ipv4Addresses[0], inet_addr ("192.0.2.10"));
    EXPECT_EQ (adapters[0].ipv4Addresses[1], inet_addr ("192.0.2.11"));
    const uint8_t mac[6] = { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0xff };
    EXPECT_EQ (std::memcmp (adapters[0].mac, mac, 6), 0);

    EXPECT_EQ (adapters[1].description, u"wlan0");
    EXPECT_FALSE (adapters[1].up);   // operstate says so
    EXPECT_TRUE (adapters[1].ipv4Addresses.empty());
}

TEST (AdapterList, UpStateFromFlagsWithoutSysfs)
{
    FakeList l;
    SysNet sys;
    l.link ("va", upRunning, ARPHRD_ETHER, { 1, 1, 1, 1, 1, 1 });
    l.link ("vb", IFF_UP, ARPHRD_ETHER, { 2, 2, 2, 2, 2, 2 });
    // With no operstate files, up needs both IFF_UP and IFF_RUNNING; a null list gives no
    // adapters.
    const auto adapters = buildAdapterList (l.head(), sys.root.string());
    ASSERT_EQ (adapters.size(), 2u);
    EXPECT_TRUE (adapters[0].up);
    EXPECT_FALSE (adapters[1].up);
    EXPECT_TRUE (buildAdapterList (nullptr, sys.root.string()).empty());
}

// The up state follows the stack's interface list: an operstate of
// "unknown" (virtual and tunnel devices) counts as up while the interface is
// running, the same rule as aud_interface_platform_link.
TEST (AdapterList, UnknownOperStateCountsAsUpWhileRunning)
{
    FakeList l;
    SysNet sys;
    // In the table, operstate "up" counts as up even without IFF_RUNNING, "unknown" only with it,
    // and "down" or "dormant" never do.
    struct Case
    {
        const char* name;
        unsigned flags;
        const char* operstate;
        bool up;
    } cases[] = {
        { "veth0", upRunning, "unknown", true }, { "tap0", IFF_UP, "unknown", false },
        { "gre0", 0, "unknown", false },         { "eth1", upRunning, "down", false },
        { "eth2", upRunning, "dormant", false }, { "eth3", IFF_UP, "up", true },
    };
    uint8_t n = 0;
    for (const auto& c : cases)
    {
        // The last MAC byte counts 1 to 6, so each case gets a distinct nonzero address.
        l.link (c.name, c.flags, ARPHRD_ETHER, { 2, 0, 0, 0, 0, ++n });
        sys.operstate (c.name, c.operstate);
    }
    const auto adapters = buildAdapterList (l.head(), sys.root.string());
    ASSERT_EQ (adapters.size(), std::size (cases));
    for (std::size_t i = 0; i < adapters.size(); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (adapters[i].up, c.up) << c.name << " " << c.operstate;
        // The same table is checked directly against aud_interface_platform_oper_up, so both paths
        // must agree on every case.
        EXPECT_EQ (aud_interface_platform_oper_up (c.operstate, c.flags), c.up) << c.name << " " << c.operstate;
    }
}

TEST (AdapterList, RealSystemListHasNoLoopback)
{
    for (const auto& a : listNetworkAdapters())
        EXPECT_NE (a.description.substr (0, 2), u"lo");
}
