// Parsers of the routing table and the resolver configuration, on fixtures
// written in the files' own formats.
#include "aud/aud_netconf_parse.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Addresses are hex of the address bytes in reverse order, so 0102000A reads as 0x0A000201. Flags
// 0001 mark a route up and 0003 up with a gateway; eth2's 0002 lacks the up bit.
const std::string kRoute = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
						   "eth0\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
						   "eth1\t0000A8C0\t0101A8C0\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
						   "eth0\t00000000\t0102000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
						   "eth2\t00000000\t0302000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";

} // namespace

TEST(AudNetconfRoute, GatewayPerInterface)
{
	uint32_t gw = 0;
	// eth0 has a route without a gateway before its default route; the default route's gateway is
	// the one expected.
	ASSERT_TRUE(aud_netconf_route_gateway(kRoute.data(), kRoute.size(), "eth0", &gw));
	EXPECT_EQ(gw, 0x0A000201u); // default route: 10.0.2.1
	ASSERT_TRUE(aud_netconf_route_gateway(kRoute.data(), kRoute.size(), "eth1", &gw));
	EXPECT_EQ(gw, 0xC0A80101u); // no default route: first route through a gateway
	EXPECT_FALSE(aud_netconf_route_gateway(kRoute.data(), kRoute.size(), "eth2", &gw)); // not up
	EXPECT_FALSE(aud_netconf_route_gateway(kRoute.data(), kRoute.size(), "lo", &gw));
	// "eth" is only a prefix of eth0 and matches no interface.
	EXPECT_FALSE(aud_netconf_route_gateway(kRoute.data(), kRoute.size(), "eth", &gw));
}

TEST(AudNetconfRoute, MalformedLinesAreSkipped)
{
	// The first three lines have too few fields, a non-hex digit and nine digits; the expected
	// 0x0A000205 comes from the last, space-separated line with no final newline.
	const std::string text = "eth0\t00000000\n"
							 "eth0\tZZ000000\t0102000A\t0003\n"
							 "eth0\t000000000\t0102000A\t0003\n"
							 "eth0 00000000 0502000A 0003";
	uint32_t gw = 0;
	ASSERT_TRUE(aud_netconf_route_gateway(text.data(), text.size(), "eth0", &gw));
	EXPECT_EQ(gw, 0x0A000205u);
	// Cut anywhere, the text is never read past its end.
	for (size_t n = 0; n < text.size(); n++)
	{
		std::string cut = text.substr(0, n);
		aud_netconf_route_gateway(cut.data(), cut.size(), "eth0", &gw);
	}
}

TEST(AudNetconfResolv, FirstIpv4ServerAndLastSuffix)
{
	const std::string text = "# generated\n"
							 "; comment\n"
							 "nameserver fd00::1\n"
							 "nameserver 192.0.2.53\n"
							 "nameserver 192.0.2.54\n"
							 "search first.test second.test\n"
							 "domain example.test\n"
							 "options ndots:2\n";
	aud_resolv_conf rc;
	// The IPv6 server is skipped and later IPv4 servers are ignored, while the domain line after
	// search sets the suffix.
	aud_netconf_parse_resolv(text.data(), text.size(), &rc);
	EXPECT_TRUE(rc.has_dns);
	EXPECT_EQ(rc.dns_server, 0xC0000235u);
	EXPECT_STREQ(rc.dns_suffix, "example.test");
}

TEST(AudNetconfResolv, EmptyOrOdd)
{
	aud_resolv_conf rc;
	// A null text with size 0 leaves no server and an empty suffix.
	aud_netconf_parse_resolv(nullptr, 0, &rc);
	EXPECT_FALSE(rc.has_dns);
	EXPECT_STREQ(rc.dns_suffix, "");
	// A nameserver line without an address sets nothing; the 100-character search name is cut to
	// 63, and its trailing carriage return is not kept.
	const std::string text = "nameserver\nsearch " + std::string(100, 'a') + "\r\n";
	aud_netconf_parse_resolv(text.data(), text.size(), &rc);
	EXPECT_FALSE(rc.has_dns);
	EXPECT_EQ(std::string(rc.dns_suffix), std::string(63, 'a'));
}
