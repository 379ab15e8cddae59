// Feeds arbitrary bytes to every body reader of the manager's messages.
#include <cstddef>
#include <cstdint>

#include "cmm/cmm_messages.h"
#include "cmm/dgcp2_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Each of the five body readers below gets the same bytes, so a single input reaches all of
	// them. Each reader runs even after an earlier one failed. The same bytes are then parsed as a
	// whole datagram into a header and a body.
	dgcp2_body body{data, size};
	cmm_interface_list list;
	cmm_system_state state;
	cmm_server_version version;
	char name[CMM_CLIENT_NAME_SIZE];
	uint32_t pid;
	uint16_t flags;
	bool lock;
	cmm_message_read_options(&body, &list);
	cmm_message_read_system_state(&body, &state);
	cmm_message_read_connect_response(&body, &version);
	cmm_message_read_connect_request(&body, name, sizeof name, &pid, &flags);
	cmm_message_read_set_config_request(&body, &flags, &list, &lock);
	dgcp2_header header;
	dgcp2_message_parse(data, size, &header, &body);
	return 0;
}
