// Feeds arbitrary text to the routing-table and resolver parsers.
#include "aud/aud_netconf_parse.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *text = reinterpret_cast<const char *>(data);
	uint32_t gw;
	aud_netconf_route_gateway(text, size, "eth0", &gw);
	aud_resolv_conf rc;
	aud_netconf_parse_resolv(text, size, &rc);
	return 0;
}
