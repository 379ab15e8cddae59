// Feeds arbitrary text to the routing-table and resolver parsers and to the
// dotted IPv4 parser.
#include "aud/aud_netconf_parse.h"
#include "aud/aud_socket.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *text = reinterpret_cast<const char *>(data);
	uint32_t gw;
	aud_netconf_route_gateway(text, size, "eth0", &gw);
	aud_resolv_conf rc;
	aud_netconf_parse_resolv(text, size, &rc);
	std::string s(text, size);
	aud_sockaddr addr;
	aud_sockaddr_parse_ipv4(s.c_str(), &addr);
	return 0;
}
