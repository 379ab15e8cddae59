/* Monitoring registration, subscriptions and control messages. */
#include "conmon/conmon_client_control.h"

#include <string.h>

#include "aud/aud_log.h"
#include "conmon/conmon_client_adhoc.h"
#include "conmon/conmon_client_private.h"
#include "conmon/conmon_client_request.h"

/* Bit n of the configured channel flags enables channel type n; a type at or above
   CONMON_NUM_CHANNEL_TYPES is refused before the shift. E.g. the default flags 0x15D have bit 1
   clear, so channel type 1 is disabled. */
static bool ccc_channel_enabled(const conmon_client *client, uint16_t channel_type)
{
	return channel_type < CONMON_NUM_CHANNEL_TYPES && (client->config.channel_flags & (1u << channel_type));
}

/* Logs completion and passes err through unchanged, so a failure reaching here is still returned. */
static aud_error ccc_finish(const conmon_client *client, const char *op, aud_error err)
{
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: finished\n", op);
	return err;
}

aud_error conmon_client_register_monitoring_messages(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, uint16_t source, conmon_monitoring_handler handler)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: starting\n", __func__);
	if (!ccc_channel_enabled(client, channel_type))
	{
		aud_log(client->logger, AUD_LOG_ERROR, "%s: not initialised\n", __func__);
		return AUD_ERR_NOTINITIALISED;
	}
	/* Source indexes the second dimension of handlers, so it must stay below
	   CONMON_CLIENT_NUM_SOURCES (0 local, 1 remote). */
	if (source >= CONMON_CLIENT_NUM_SOURCES)
		return AUD_ERR_INVALIDPARAMETER;

	if (source == CONMON_SOURCE_REMOTE && conmon_client_is_undetermined(client))
		return AUD_ERR_INVALIDSTATE;

	/* Stored before the routing check and the send, so the handler stays installed even when the
	   call then returns NOTCONN or a send error; a NULL handler clears the slot. */
	client->handlers[channel_type][source] = handler;

	/* Other devices in a managed domain would be reached through a domain
	 * manager; this system has none. Everything else goes through the local
	 * server. */
	if (source == CONMON_SOURCE_REMOTE && conmon_client_is_managed(client))
		return AUD_ERR_NOTCONN;
	/* A non-NULL handler sends Register, a NULL one Deregister. */
	aud_error err = conmon_client_adhoc_register_monitoring_messages(
		client->adhoc, callback, out_request_id, channel_type, source, 0, handler != NULL);
	if (err)
		return err;
	return ccc_finish(client, __func__, err);
}

aud_error conmon_client_subscribe(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, const char *device_name)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: starting\n", __func__);
	if (!ccc_channel_enabled(client, channel_type))
	{
		aud_log(client->logger, AUD_LOG_ERROR, "%s: not initialised\n", __func__);
		return AUD_ERR_NOTINITIALISED;
	}
	/* The mode checks follow the channel check, so a disabled channel reports NOTINITIALISED even
	   while the mode is undetermined. */
	if (conmon_client_is_undetermined(client))
		return AUD_ERR_INVALIDSTATE;
	if (conmon_client_is_managed(client))
		return AUD_ERR_NOTCONN; /* no domain manager to route through */
	aud_error err =
		conmon_client_adhoc_subscribe(client->adhoc, callback, out_request_id, channel_type, 0, device_name);
	if (err)
		return err;
	return ccc_finish(client, __func__, err);
}

aud_error conmon_client_subscribe_global(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type)
{
	/* Only the range of the channel type is checked here, not the configured channel flags. */
	if (!client || channel_type >= CONMON_NUM_CHANNEL_TYPES)
		return AUD_ERR_INVALIDPARAMETER;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: starting\n", __func__);
	aud_error err = AUD_SUCCESS;
	/* The empty device name subscribes to all devices. While the mode is undetermined neither
	   branch runs, so err stays SUCCESS and nothing is sent. */
	if (conmon_client_is_adhoc(client))
		err = conmon_client_adhoc_subscribe(client->adhoc, callback, out_request_id, channel_type, 0, "");
	else if (conmon_client_is_managed(client))
		err = AUD_ERR_NOTCONN; /* no domain manager to route through */
	/* Set whatever err is, so a failed or unsent request still marks the channel type as globally
	   subscribed. */
	client->global_subscription[channel_type] = true;
	return ccc_finish(client, __func__, err);
}

aud_error conmon_client_send_control_message(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, const char *device_name, uint16_t first_word,
	const conmon_vendor_id *vendor_id, const void *body, size_t body_length, const aud_time *timeout)
{
	/* body may be NULL only when body_length is 0. */
	if (!client || !vendor_id || (!body && body_length))
		return AUD_ERR_INVALIDPARAMETER;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: starting\n", __func__);
	if (conmon_client_is_undetermined(client))
		return AUD_ERR_INVALIDSTATE;
	/* Checked before the platform minimum, so an oversized body reports TRUNCATED and an
	   undersized platform body MSGSIZE. */
	if (body_length > client->max_body_size)
		return AUD_ERR_TRUNCATED;
	if (conmon_vendor_id_is_platform(vendor_id) && body_length < CONMON_PLATFORM_BODY_MIN)
	{
		aud_log(client->logger, AUD_LOG_ERROR, "%s: message (body) size too small %u\n", __func__,
			(unsigned int)body_length);
		return AUD_ERR_MSGSIZE;
	}

	/* The target is local for a NULL or empty name, or one equal to this computer's device name
	   within the size of that field; in ad hoc mode local and remote targets both go to the local
	   server. */
	bool local_target =
		!device_name || !device_name[0] || strncmp(device_name, client->device_name, sizeof client->device_name) == 0;
	/* Other devices in a managed domain would be reached through a domain
	 * manager; this system has none. */
	if (conmon_client_is_managed(client) && !local_target)
		return AUD_ERR_NOTCONN;
	aud_error err = conmon_client_adhoc_send_control_message(
		client->adhoc, callback, out_request_id, device_name, first_word, vendor_id, body, body_length, timeout);
	if (err)
		return err;
	return ccc_finish(client, __func__, err);
}

bool conmon_client_is_global_subscription_requested(const conmon_client *client, uint16_t channel_type)
{
	/* false for a NULL client or a channel type out of range. */
	return client && channel_type < CONMON_NUM_CHANNEL_TYPES && client->global_subscription[channel_type];
}

aud_error conmon_client_abandon_request(conmon_client *client, const conmon_request *request_id)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	/* Checking the id and whether the request is still outstanding is left to the request table. */
	return conmon_client_request_abandon(client, request_id);
}

unsigned int conmon_client_get_free_request_count(const conmon_client *client)
{
	/* A NULL client counts as no free slots. */
	return client ? conmon_client_request_free_count(client) : 0;
}
