/* The ad-hoc sender of the ConMon client. */
#include "conmon/conmon_client_adhoc.h"

#include <stdlib.h>

#include "aud/aud_log.h"
#include "conmon/conmon_client_local.h"
#include "conmon/messages/conmon_local_register.h"
#include "conmon/messages/conmon_local_send_message.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_local_subscribe.h"

/* Holds only a back pointer to its client; the send buffer, configuration, local link and logger
   it uses all belong to that client, so the client must outlive this sender. */
struct conmon_client_adhoc
{
	conmon_client *client;
};

/* INVALIDPARAMETER without a client or out, NOMEMORY when allocation fails; *out is written only
   on success. */
aud_error conmon_client_adhoc_new(conmon_client *client, conmon_client_adhoc **out)
{
	if (!client || !out)
		return AUD_ERR_INVALIDPARAMETER;
	conmon_client_adhoc *adhoc = calloc(1, sizeof *adhoc);
	if (!adhoc)
		return AUD_ERR_NOMEMORY;
	adhoc->client = client;
	*out = adhoc;
	return AUD_SUCCESS;
}

/* Frees only the sender record, never the client it points at. */
void conmon_client_adhoc_delete(conmon_client_adhoc *adhoc)
{
	free(adhoc);
}

/* Sends what was built in the send buffer; logs a failure under op's name. */
static aud_error cca_send(conmon_client_adhoc *adhoc, const char *op, aud_error built, size_t length,
	conmon_response_callback callback, const conmon_request **out_request_id, const char *device_name)
{
	/* built is the builder's result: when building already failed, nothing is sent and that error
	   is logged and returned just as a send error would be. */
	conmon_client *client = adhoc->client;
	aud_error err = built;
	if (!err)
		err = conmon_client_local_send_request(
			client->local, callback, out_request_id, device_name, client->send_buf, length);
	/* Build and send failures are logged at debug level only; the error still goes back to the
	   caller unchanged. */
	if (err)
		aud_log(client->logger, AUD_LOG_DEBUG, "%s: error sending message: %s\n", op,
			conmon_client_error_text(client, err));
	return err;
}

aud_error conmon_client_adhoc_register_monitoring_messages(conmon_client_adhoc *adhoc,
	conmon_response_callback callback, const conmon_request **out_request_id, uint16_t channel_type, uint16_t source,
	uint16_t port, bool do_register)
{
	conmon_client *client = adhoc->client;
	size_t length = 0;
	/* Each request is built in the one shared client->send_buf and sent at once, so a request must
	   be sent before the next one is built over it. */
	aud_error built = conmon_local_build_register_request(client->send_buf, sizeof client->send_buf,
		client->config.protocol_version, 0, do_register, channel_type, source, port, &length);
	/* Registration names no device, so NULL goes with the tracked request as its device name. */
	return cca_send(adhoc, __func__, built, length, callback, out_request_id, NULL);
}

aud_error conmon_client_adhoc_subscribe(conmon_client_adhoc *adhoc, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, uint16_t port, const char *device_name)
{
	conmon_client *client = adhoc->client;
	size_t length = 0;
	aud_error built = conmon_local_build_subscribe_request(client->send_buf, sizeof client->send_buf,
		client->config.protocol_version, 0, CONMON_LOCAL_OPCODE_SUBSCRIBE, channel_type, device_name, port, &length);
	/* The device name is kept with the tracked request, which lets a late response to an abandoned
	   subscribe report it. */
	return cca_send(adhoc, __func__, built, length, callback, out_request_id, device_name);
}

aud_error conmon_client_adhoc_send_control_message(conmon_client_adhoc *adhoc, conmon_response_callback callback,
	const conmon_request **out_request_id, const char *device_name, uint16_t first_word,
	const conmon_vendor_id *vendor_id, const void *body, size_t body_length, const aud_time *timeout)
{
	conmon_client *client = adhoc->client;
	size_t length = 0;
	uint32_t seconds = 0, microseconds = 0;
	/* A NULL timeout, or one with a negative field, leaves both values zero; otherwise both fields
	   are cast to 32 bits unchanged. E.g. {2, 500000} gives 2 s and 500000 µs, while {-1, 0} gives
	   0 and 0. */
	if (timeout && timeout->tv_sec >= 0 && timeout->tv_usec >= 0)
	{
		seconds = (uint32_t)timeout->tv_sec;
		microseconds = (uint32_t)timeout->tv_usec;
	}
	/* Always sent on the control channel type; the mode and target checks are made by the caller
	   before this. */
	aud_error built = conmon_local_build_send_message_request(client->send_buf, sizeof client->send_buf,
		client->config.protocol_version, 0, CONMON_CHANNEL_TYPE_CONTROL, seconds, microseconds, device_name, first_word,
		vendor_id, body, body_length, &length);
	return cca_send(adhoc, __func__, built, length, callback, out_request_id, device_name);
}
