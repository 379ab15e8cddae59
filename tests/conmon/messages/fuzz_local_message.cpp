// Fuzz target: a datagram from the local server (or, on the server side, from
// a client) goes through validation and then through the reader of whatever
// the validation accepted, as the client and the simulator do. Every reader is
// also run on the raw bytes, valid or not: none may read outside them.
// Beyond the sanitizers, a few properties are checked: a reader must accept
// what validation accepted where the layouts guarantee it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conmon/messages/conmon_channel_type.h"
#include "conmon/messages/conmon_local_channel_message.h"
#include "conmon/messages/conmon_local_connect.h"
#include "conmon/messages/conmon_local_device_name.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_register.h"
#include "conmon/messages/conmon_local_send_message.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_local_subscribe.h"
#include "conmon/messages/conmon_local_validate.h"
#include "conmon/messages/conmon_networks.h"
#include "conmon/messages/conmon_subscription.h"
#include "fuzz_bodies.h"

namespace {

// Traps so the fuzzer reports a failed property as a crash.
void check(bool ok)
{
	if (!ok)
		__builtin_trap();
}

// Same bound test as fuzz_body_inside: n <= size is checked before size - n, so the subtraction
// cannot wrap.
bool inside(const uint8_t *p, size_t n, const uint8_t *base, size_t size)
{
	return p >= base && n <= size && p - base <= static_cast<ptrdiff_t>(size - n);
}

// A fixed-size text field filled by a reader must hold its NUL within the field.
void terminated(const char *text, size_t size)
{
	check(std::memchr(text, 0, size) != nullptr);
}

// On a list that reads, every index below count must yield a record with a terminated name, and
// index count itself must be refused as an invalid parameter.
void read_list(const uint8_t *data, size_t size)
{
	conmon_subscription_list list;
	if (conmon_local_read_subscription_list(data, size, &list) != AUD_SUCCESS)
		return;
	for (uint16_t i = 0; i < list.count; i++)
	{
		conmon_subscription s;
		check(conmon_subscription_list_get_record(&list, i, &s) == AUD_SUCCESS);
		terminated(s.device_name, sizeof s.device_name);
	}
	conmon_subscription s;
	check(conmon_subscription_list_get_record(&list, list.count, &s) == AUD_ERR_INVALIDPARAMETER);
}

// Every reader, whatever the message is.
void read_everything(const uint8_t *data, size_t size)
{
	// Result ignored: on raw bytes only memory safety is asked of the head reader.
	conmon_local_message_head head;
	(void)conmon_local_message_head_read(data, size, &head);

	conmon_local_connect_request creq;
	if (conmon_local_read_connect_request(data, size, &creq) == AUD_SUCCESS)
		terminated(creq.client_name, sizeof creq.client_name);
	conmon_local_connect_response cresp;
	if (conmon_local_read_connect_response(data, size, &cresp) == AUD_SUCCESS)
	{
		terminated(cresp.device_name, sizeof cresp.device_name);
		terminated(cresp.dns_domain_name, sizeof cresp.dns_domain_name);
		// A network list that reads never reports more entries than CONMON_MAX_NETWORKS.
		check(cresp.networks.count <= CONMON_MAX_NETWORKS);
	}
	conmon_local_register_request reg;
	(void)conmon_local_read_register_request(data, size, &reg);
	conmon_local_subscribe_request sub;
	if (conmon_local_read_subscribe_request(data, size, &sub) == AUD_SUCCESS)
		terminated(sub.device_name, sizeof sub.device_name);
	conmon_local_send_message_request send;
	if (conmon_local_read_send_message_request(data, size, &send) == AUD_SUCCESS)
	{
		// Both the carried ConMon message and its body must point into the datagram before the
		// body goes to the body readers.
		check(inside(send.message, send.message_length, data, size));
		check(inside(send.body, send.body_length, data, size));
		fuzz_read_bodies(send.body, send.body_length);
	}
	conmon_local_channel_message chan;
	if (conmon_local_read_channel_message(data, size, &chan) == AUD_SUCCESS)
	{
		check(inside(chan.body, chan.body_length, data, size));
		terminated(chan.sender_name, sizeof chan.sender_name);
		fuzz_read_bodies(chan.body, chan.body_length);
	}
	conmon_networks networks;
	if (conmon_local_read_networks_changed(data, size, &networks) == AUD_SUCCESS)
		check(networks.count <= CONMON_MAX_NETWORKS);
	// Buffers are sized by the field constants; a successful read must leave a NUL inside each.
	char name[CONMON_NAME_SIZE];
	if (conmon_local_read_device_name(data, size, name) == AUD_SUCCESS)
		terminated(name, sizeof name);
	char domain[CONMON_DNS_DOMAIN_NAME_SIZE];
	if (conmon_local_read_dns_domain_name(data, size, domain) == AUD_SUCCESS)
		terminated(domain, sizeof domain);
	// The list reader runs last, whatever opcode the datagram carries.
	read_list(data, size);
}

// The reader of what validation accepted, as the dispatchers use them.
void read_accepted(const uint8_t *data, size_t size)
{
	conmon_local_message_head head;
	// Since validation passed, the head must read; the status is used in its masked form below.
	check(conmon_local_message_head_read(data, size, &head) == AUD_SUCCESS);
	uint16_t status = head.status & CONMON_LOCAL_STATUS_MASK;
	(void)conmon_local_status_to_error(head.status);
	(void)conmon_local_status_name(head.status);
	(void)conmon_local_opcode_name(head.opcode);
	// Masked statuses above EVENT get no reader here.
	if (status > CONMON_LOCAL_STATUS_EVENT)
		return;
	switch (head.opcode)
	{
	case CONMON_LOCAL_OPCODE_CONNECT:
		// Connect: a REQUEST status gets the request reader, and any other status up to EVENT gets
		// the response reader.
		if (status == CONMON_LOCAL_STATUS_REQUEST)
		{
			conmon_local_connect_request req;
			check(conmon_local_read_connect_request(data, size, &req) == AUD_SUCCESS);
		}
		else
		{
			conmon_local_connect_response resp;
			check(conmon_local_read_connect_response(data, size, &resp) == AUD_SUCCESS);
		}
		break;
	case CONMON_LOCAL_OPCODE_REGISTER:
	case CONMON_LOCAL_OPCODE_DEREGISTER:
		if (status == CONMON_LOCAL_STATUS_REQUEST)
		{
			conmon_local_register_request req;
			check(conmon_local_read_register_request(data, size, &req) == AUD_SUCCESS);
			// An accepted request must carry a channel type below CONMON_NUM_CHANNEL_TYPES and a
			// source of 0 or 1.
			check(req.channel_type < CONMON_NUM_CHANNEL_TYPES && req.source < 2);
		}
		break;
	case CONMON_LOCAL_OPCODE_SUBSCRIBE:
	case CONMON_LOCAL_OPCODE_UNSUBSCRIBE:
		if (status == CONMON_LOCAL_STATUS_REQUEST)
		{
			conmon_local_subscribe_request req;
			check(conmon_local_read_subscribe_request(data, size, &req) == AUD_SUCCESS);
		}
		else if (head.opcode == CONMON_LOCAL_OPCODE_SUBSCRIBE && size > CONMON_LOCAL_HEAD_SIZE)
		{
			// Only a Subscribe reply longer than the 10-byte head is read as a list; a head-only
			// reply is not read.
			conmon_subscription_list list;
			check(conmon_local_read_subscription_list(data, size, &list) == AUD_SUCCESS);
			// Validation guarantees room for every announced record.
			check(list.count == (data[10] | data[11] << 8));
		}
		break;
	case CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED:
	{
		conmon_subscription_list list;
		check(conmon_local_read_subscription_list(data, size, &list) == AUD_SUCCESS);
		// The record count is the little-endian word at offsets 10-11, and the reader must report
		// it unchanged.
		check(list.count == (data[10] | data[11] << 8));
		break;
	}
	case CONMON_LOCAL_OPCODE_NETWORKS_CHANGED:
	{
		conmon_networks networks;
		check(conmon_local_read_networks_changed(data, size, &networks) == AUD_SUCCESS);
		break;
	}
	case CONMON_LOCAL_OPCODE_SET_DEVICE_NAME:
	case CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED:
	{
		char name[CONMON_NAME_SIZE];
		check(conmon_local_read_device_name(data, size, name) == AUD_SUCCESS);
		break;
	}
	case CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED:
	{
		char domain[CONMON_DNS_DOMAIN_NAME_SIZE];
		check(conmon_local_read_dns_domain_name(data, size, domain) == AUD_SUCCESS);
		break;
	}
	// Other opcodes get no reader property here; read_everything still runs on them.
	default: break;
	}
}

} // namespace

// Validated input first meets the accepted-message properties; every input, valid or not, then
// goes through all the readers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (conmon_local_message_validate(data, size) == CONMON_LOCAL_MESSAGE_VALID)
		read_accepted(data, size);
	read_everything(data, size);
	return 0;
}
