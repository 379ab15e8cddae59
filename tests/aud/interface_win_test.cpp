// The facts of one adapter of a hand-made IP helper adapter table, taken
// through the portable rules to the interface record (Windows only).
#include "aud/aud_interface.h"
#include "aud/aud_interface_platform.h"

#include <iphlpapi.h>

#include <cstring>
#include <deque>
#include <string>

#include <gtest/gtest.h>

namespace {

// Owns the parts of one made-up adapter.
struct Adapter
{
	// The record passed to aud_interface_win_facts; its pointers lead into this object's own
	// members, so a copied Adapter would still point into the original.
	IP_ADAPTER_ADDRESSES_LH a{};
	// A deque because push_back never moves elements already stored, so the SOCKET_ADDRESS
	// pointers handed out by earlier address calls stay valid as more are added.
	std::deque<sockaddr_in> addresses;
	IP_ADAPTER_UNICAST_ADDRESS_LH unicast{};
	IP_ADAPTER_PREFIX_XP prefix{};
	IP_ADAPTER_GATEWAY_ADDRESS_LH gateway{};
	IP_ADAPTER_DNS_SERVER_ADDRESS_XP dns{};
	std::wstring friendly, suffix;
	std::string system = "{6B29FC40-CA47-1067-B31D-00DD010662DA}"; // no registry entry here

	Adapter(const wchar_t *name, IFTYPE type, uint32_t index) : friendly(name), suffix(L"studio.example")
	{
		a.IfIndex = index;
		a.IfType = type;
		a.OperStatus = IfOperStatusUp;
		// Points into the wstring's buffer, so friendly, suffix and system must not change length
		// after construction.
		a.FriendlyName = &friendly[0];
		a.DnsSuffix = &suffix[0];
		a.AdapterName = &system[0];
		// Eight bytes of physical address; the tests expect only the first six of them in the
		// record's mac.
		const BYTE mac[8] = {0x00, 0x1D, 0xC1, 0x0A, 0x0B, 0xFF, 0x01, 0x02};
		std::memcpy(a.PhysicalAddress, mac, sizeof mac);
		a.PhysicalAddressLength = sizeof mac;
		// Both speeds are in bits per second; the first test expects a link_speed of 1000 from
		// 1000000000.
		a.TransmitLinkSpeed = a.ReceiveLinkSpeed = 1000000000u;
	}

	// Stores a sockaddr_in holding host in network byte order and returns a SOCKET_ADDRESS
	// pointing at that stored copy.
	SOCKET_ADDRESS address(uint32_t host)
	{
		sockaddr_in in{};
		in.sin_family = AF_INET;
		in.sin_addr.s_addr = htonl(host);
		addresses.push_back(in);
		SOCKET_ADDRESS sa;
		sa.lpSockaddr = reinterpret_cast<sockaddr *>(&addresses.back());
		sa.iSockaddrLength = sizeof(sockaddr_in);
		return sa;
	}

	// Gives the adapter one unicast address, prefix, gateway and DNS server. The prefix address is
	// host with its low bits cleared: 0xC0A80114 with length 24 gives mask 0xFFFFFF00 and
	// 0xC0A80100, while length 32 gives ~0 and host itself.
	void network(uint32_t host, ULONG prefix_length, uint32_t router, uint32_t dns_server)
	{
		unicast.Address = address(host);
		a.FirstUnicastAddress = &unicast;
		prefix.Address = address(host & ~((1u << (32 - prefix_length)) - 1));
		prefix.PrefixLength = prefix_length;
		a.FirstPrefix = &prefix;
		gateway.Address = address(router);
		a.FirstGatewayAddress = &gateway;
		dns.Address = address(dns_server);
		a.FirstDnsServerAddress = &dns;
	}

	// Takes the adapter through the portable rules: facts first, then a one-entry list, whose
	// record is copied out before the list is freed.
	aud_interface record(bool with_gateway = true)
	{
		aud_interface_facts facts;
		aud_interface_win_facts(&a, with_gateway, &facts);
		aud_interface *list = nullptr;
		unsigned count = 0;
		EXPECT_EQ(aud_interface_build_list(nullptr, &facts, 1, &list, &count), AUD_SUCCESS);
		aud_interface r{};
		// With any other count a zeroed record comes back, so the field checks fail rather than
		// read a list that holds no entry.
		if (count == 1)
			r = list[0];
		aud_interface_list_free(list);
		return r;
	}
};

// The address as text, or an empty string when conversion fails, so an unset address never equals
// a dotted form.
std::string dotted(const aud_sockaddr &a)
{
	char buf[AUD_SOCKADDR_TEXT_SIZE];
	return aud_sockaddr_to_text(&a, false, buf, sizeof buf) == AUD_SUCCESS ? buf : "";
}

} // namespace

TEST(AudInterfaceWin, AnEthernetAdapter)
{
	Adapter e(L"Ethernet 2", IF_TYPE_ETHERNET_CSMACD, 0x10005);
	e.network(0xC0A80114u, 24, 0xC0A80101u, 0xC0A80102u); // 192.168.1.20/24
	const aud_interface r = e.record();
	EXPECT_STREQ(r.name, "Ethernet 2");
	EXPECT_STREQ(r.system_name, e.system.c_str());
	EXPECT_EQ(r.index, 0x10005u);
	// Expected to be 5, which is 0x10005 without its 0x10000 bit.
	EXPECT_EQ(r.pktinfo_index, 5u);
	EXPECT_EQ(r.type, static_cast<uint32_t>(AUD_INTERFACE_TYPE_WIRED)); // no registry entry
	const uint8_t mac[6] = {0x00, 0x1D, 0xC1, 0x0A, 0x0B, 0xFF};
	EXPECT_EQ(std::memcmp(r.mac, mac, 6), 0);
	EXPECT_EQ(dotted(r.address), "192.168.1.20");
	// Derived from the prefix length 24 set by network.
	EXPECT_EQ(dotted(r.netmask), "255.255.255.0");
	EXPECT_EQ(dotted(r.gateway), "192.168.1.1");
	EXPECT_EQ(dotted(r.dns_server), "192.168.1.2");
	EXPECT_STREQ(r.dns_suffix, "studio.example");
	EXPECT_EQ(r.link_speed, 1000u);
	EXPECT_TRUE(r.up);
	EXPECT_FALSE(r.loopback);
	EXPECT_TRUE(r.multicast);

	// Before major version 6 no gateway is listed.
	const aud_interface old = e.record(false);
	EXPECT_FALSE(aud_sockaddr_is_set(&old.gateway));
}

TEST(AudInterfaceWin, TypeFlagsAndStateDecide)
{
	Adapter lo(L"Loopback Pseudo-Interface 1", IF_TYPE_SOFTWARE_LOOPBACK, 1);
	// Router and DNS server are 0 here; only the type and loopback flag are checked.
	lo.network(0x7F000001u, 8, 0, 0);
	aud_interface r = lo.record();
	EXPECT_EQ(r.type, static_cast<uint32_t>(AUD_INTERFACE_TYPE_LOOPBACK));
	EXPECT_TRUE(r.loopback);

	// network is never called, so the unicast and prefix lists stay null and address and netmask
	// are expected to be unset.
	Adapter wifi(L"Wi-Fi", IF_TYPE_IEEE80211, 12);
	wifi.a.Flags = IP_ADAPTER_NO_MULTICAST;
	wifi.a.OperStatus = IfOperStatusDown;
	r = wifi.record();
	EXPECT_EQ(r.type, static_cast<uint32_t>(AUD_INTERFACE_TYPE_WIRELESS));
	EXPECT_FALSE(r.multicast);
	EXPECT_FALSE(r.up);
	EXPECT_EQ(r.link_speed, 0u); // a down adapter keeps speed 0
	EXPECT_FALSE(aud_sockaddr_is_set(&r.address));
	EXPECT_FALSE(aud_sockaddr_is_set(&r.netmask));

	Adapter host(L"Host-only", IF_TYPE_ETHERNET_CSMACD, 13);
	// A prefix length of 32 gives an all-ones mask.
	host.network(0x0A000001u, 32, 0, 0);
	r = host.record();
	EXPECT_EQ(dotted(r.netmask), "255.255.255.255");
}

TEST(AudInterfaceWin, NamesAreCutWholeAndFallBackToTheSystemName)
{
	// 61 ASCII characters, then an e-acute (two bytes in UTF-8): the name
	// holds 62 bytes, so the accented character is left out whole.
	std::wstring long_name(61, L'x');
	// Nothing after the cut is kept either: the name is expected to hold only the 61 x's, without
	// "tage".
	long_name += L"\u00e9tage";
	Adapter a(long_name.c_str(), IF_TYPE_ETHERNET_CSMACD, 7);
	aud_interface r = a.record();
	EXPECT_EQ(std::string(r.name), std::string(61, 'x'));

	// An empty friendly name makes the record take the system name instead.
	Adapter unnamed(L"", IF_TYPE_ETHERNET_CSMACD, 8);
	r = unnamed.record();
	EXPECT_STREQ(r.name, unnamed.system.c_str());
}
