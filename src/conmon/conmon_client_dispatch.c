/* Dispatch of what the local server sends to the ConMon client. */
#include "conmon/conmon_client_dispatch.h"

#include <string.h>

#include "aud/aud_log.h"
#include "conmon/conmon_client_local.h"
#include "conmon/conmon_client_request.h"
#include "conmon/conmon_client_subscription.h"
#include "conmon/messages/conmon_local_channel_message.h"
#include "conmon/messages/conmon_local_device_name.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_local_validate.h"

aud_error conmon_client_process_sockets_inner(conmon_client *client, bool *out_read)
{
	static const char op[] = "conmon_client_process_sockets_inner";
	if (out_read)
		*out_read = false;
	if (!client || !client->local)
		return AUD_ERR_INVALIDPARAMETER;

	size_t size = sizeof client->recv_buf;
	aud_error err = conmon_client_local_receive(client->local, client->recv_buf, &size);
	switch (err)
	{
	case AUD_SUCCESS: break;
	case AUD_ERR_INTERRUPTED: return err;
	case AUD_ERR_TIMEDOUT: return AUD_SUCCESS; /* nothing waiting */
	case AUD_ERR_CONNREFUSED:
	case AUD_ERR_CONNRESET:
		if (conmon_client_local_on_socket_error(client->local, err))
			return AUD_SUCCESS;
		/* fall through */
	default:
		aud_log(client->logger, AUD_LOG_ERROR, "%s: Error reading local socket: %s\n", op,
			conmon_client_error_text(client, err));
		return err;
	}
	if (conmon_client_local_get_socket(client->local) == AUD_SOCKET_INVALID)
		return AUD_SUCCESS;
	if (out_read)
		*out_read = true;
	return conmon_client_process_local_message(client, client->recv_buf, size);
}

/* Every valid message from the server re-arms the connection timer. */
static void ccd_rearm(conmon_client *client)
{
	if (client->rearm_deferred)
		client->rearm_pending = true;
	else
		conmon_client_local_update_connection_timeout(client->local);
}

/* Applies a subscription list; the changed records go to changed (room for
 * the whole table). An error while applying is logged, not passed on. */
static unsigned int ccd_apply_subscriptions(
	conmon_client *client, const uint8_t *msg, size_t length, const conmon_subscription **changed)
{
	unsigned int count = 0;
	aud_error err = conmon_subscription_table_apply(
		client->rx_subscriptions, msg, length, changed, CONMON_CLIENT_NUM_RX_SUBSCRIPTIONS, &count);
	if (err)
		aud_log(client->logger, AUD_LOG_WARNING, "%s: Error applying subscriptions: %s\n",
			"conmon_client_apply_subscriptions", conmon_client_error_text(client, err));
	return count;
}

static void ccd_report_subscriptions(conmon_client *client, const conmon_subscription **changed, unsigned int count)
{
	if (count && client->subscriptions_changed_callback)
		client->subscriptions_changed_callback(client, count, changed);
}

/* What a response to a tracked request means: its side effects (a device
 * name, a subscription list) are applied and its status is mapped. The
 * records a subscription list changed go to changed. */
static aud_error ccd_read_response(conmon_client *client, const conmon_local_message_head *head, const uint8_t *msg,
	size_t length, const conmon_subscription **changed, unsigned int *count)
{
	uint16_t status = head->status & CONMON_LOCAL_STATUS_MASK;
	*count = 0;
	switch (head->opcode)
	{
	case CONMON_LOCAL_OPCODE_SET_DEVICE_NAME:
		if (status == CONMON_LOCAL_STATUS_RESPONSE)
			conmon_local_read_device_name(msg, length, client->device_name);
		break;
	case CONMON_LOCAL_OPCODE_SUBSCRIBE:
		if (status == CONMON_LOCAL_STATUS_RESPONSE && length > CONMON_LOCAL_HEAD_SIZE)
			*count = ccd_apply_subscriptions(client, msg, length, changed);
		if (status == CONMON_LOCAL_STATUS_RESPONSE)
			return AUD_SUCCESS;
		break;
	default: break;
	}
	return conmon_local_status_to_error(status);
}

/* A response for a request slot: the request ends with the response's
 * result. The round trip shows the link alive both ways, so the keepalive
 * waits again. */
static aud_error ccd_complete(conmon_client *client, conmon_request *request, const conmon_local_message_head *head,
	const uint8_t *msg, size_t length)
{
	const conmon_subscription *changed[CONMON_CLIENT_NUM_RX_SUBSCRIPTIONS];
	unsigned int count = 0;
	aud_error result = ccd_read_response(client, head, msg, length, changed, &count);
	conmon_client_local_update_keepalive_send_time(client->local);
	conmon_client_request_complete(client, request, result);
	ccd_report_subscriptions(client, changed, count);
	return result;
}

/* A response that matches no outstanding request: the late answer to an
 * abandoned one goes to the late-response callback, anything else is only
 * logged. */
static void ccd_unmatched(
	conmon_client *client, const conmon_local_message_head *head, const uint8_t *msg, size_t length)
{
	static const char op[] = "process_local_message";
	conmon_abandoned_request late;
	if (!conmon_client_request_take_abandoned(client, head->seqnum, &late))
	{
		aud_log(client->logger, AUD_LOG_INFO, "%s: Unhandled response seqnum=0x%04x opcode=0x%04x\n", op, head->seqnum,
			head->opcode);
		return;
	}
	const conmon_subscription *changed[CONMON_CLIENT_NUM_RX_SUBSCRIPTIONS];
	unsigned int count = 0;
	aud_error result = AUD_ERR_INVALIDDATA;
	if (late.opcode != head->opcode)
		aud_log(client->logger, AUD_LOG_ERROR, "%s: Response seqnum=0x%04x has opcode 0x%04x, expected 0x%04x\n", op,
			head->seqnum, head->opcode, late.opcode);
	else
		result = ccd_read_response(client, head, msg, length, changed, &count);
	if (client->late_response_callback)
		client->late_response_callback(client, late.opcode, late.device_name, result);
	ccd_report_subscriptions(client, changed, count);
}

/* The request a response answers: the pending slot (connect, keepalive) or
 * an outstanding request; NULL when none. */
static conmon_request *ccd_find_request(conmon_client *client, uint16_t seqnum)
{
	conmon_request *pending = conmon_client_local_get_pending_request(client->local);
	if (pending->in_use && pending->seqnum == seqnum)
		return pending;
	return conmon_client_request_find(client, seqnum);
}

/* The answer to our keepalive frees the pending slot. A server that refuses
 * it no longer knows this client (it was restarted between two keepalives):
 * its answers would otherwise keep the link "connected" for ever while no
 * status reaches us. Drops the link then, to connect again, and says so. */
static bool ccd_keepalive_answered(conmon_client *client, conmon_request *pending, uint16_t status)
{
	memset(pending, 0, sizeof *pending);
	if (status < CONMON_LOCAL_STATUS_INVALID_VERSION)
		return false;
	aud_log(client->logger, AUD_LOG_NOTICE, "%s: keepalive refused (%s), reconnecting\n", "process_local_message",
		conmon_local_status_name(status));
	conmon_client_local_on_keepalive_refused(client->local, conmon_local_status_to_error(status));
	return true;
}

/* A response whose opcode matches its request's. *link_reset: the link was
 * dropped or restarted by it (nothing else is to be done then). */
static aud_error ccd_answer(conmon_client *client, conmon_request *request, const conmon_local_message_head *head,
	const uint8_t *msg, size_t length, bool *link_reset)
{
	conmon_request *pending = conmon_client_local_get_pending_request(client->local);
	*link_reset = false;
	switch (head->opcode)
	{
	case CONMON_LOCAL_OPCODE_NULL:
		if (request == pending)
		{
			*link_reset = ccd_keepalive_answered(client, pending, head->status & CONMON_LOCAL_STATUS_MASK);
			return AUD_SUCCESS;
		}
		return ccd_complete(client, request, head, msg, length);

	case CONMON_LOCAL_OPCODE_CONNECT:
	{
		aud_error result = conmon_client_local_on_connect_response(client->local, msg, length, request, link_reset);
		if (!*link_reset && request != pending)
			conmon_client_request_complete(client, request, result);
		return result;
	}

	default: return request == pending ? AUD_SUCCESS : ccd_complete(client, request, head, msg, length);
	}
}

aud_error conmon_client_process_local_message(conmon_client *client, const uint8_t *msg, size_t length)
{
	static const char op[] = "process_local_message";
	uint16_t reason = conmon_local_message_validate(msg, length);
	if (reason != CONMON_LOCAL_STATUS_REQUEST)
	{
		const char *name = conmon_local_status_name(reason);
		aud_log(client->logger, AUD_LOG_ERROR, "%s: Error validating: %s!\n", op, name ? name : "(unknown)");
		return AUD_ERR_INVALIDDATA;
	}

	conmon_local_message_head head;
	conmon_local_message_head_read(msg, length, &head);
	if ((head.status & CONMON_LOCAL_STATUS_MASK) == CONMON_LOCAL_STATUS_EVENT)
	{
		conmon_client_handle_local_event_message(client, &head, msg, length);
		ccd_rearm(client);
		return AUD_SUCCESS;
	}

	conmon_request *request = ccd_find_request(client, head.seqnum);
	if (!request)
	{
		ccd_unmatched(client, &head, msg, length);
		ccd_rearm(client);
		return AUD_SUCCESS;
	}
	aud_error result;
	if (request->opcode != head.opcode)
	{
		aud_log(client->logger, AUD_LOG_ERROR, "%s: Response seqnum=0x%04x has opcode 0x%04x, expected 0x%04x\n", op,
			head.seqnum, head.opcode, request->opcode);
		result = conmon_client_request_complete(client, request, AUD_ERR_INVALIDDATA);
	}
	else
	{
		bool link_reset = false;
		result = ccd_answer(client, request, &head, msg, length, &link_reset);
		if (link_reset)
			return AUD_SUCCESS;
	}
	ccd_rearm(client);
	return result;
}

/* Stores a name if it differs and tells the callback. */
static void ccd_update_text(
	conmon_client *client, char *stored, const char *received, size_t size, conmon_client_callback callback)
{
	if (memcmp(stored, received, size) == 0)
		return;
	memcpy(stored, received, size);
	if (callback)
		callback(client);
}

static void ccd_deliver_channel_message(conmon_client *client, const conmon_local_channel_message *m)
{
	static const char op[] = "conmon_client_handle_local_event_message";
	if (m->channel_type >= CONMON_NUM_CHANNEL_TYPES || m->source >= CONMON_CLIENT_NUM_SOURCES)
	{
		aud_log(client->logger, AUD_LOG_WARNING, "%s: dropping message for channel type %u source %u\n", op,
			m->channel_type, m->source);
		return;
	}
	conmon_monitoring_handler handler = client->handlers[m->channel_type][m->source];
	if (!handler)
		return;

	if (m->named)
	{
		client->named_sender = m->sender_name[0] ? m->sender_name : NULL;
		client->named_head = &m->head;
		handler(client, m->channel_type, m->source, &m->head, m->body, m->body_length);
		client->named_sender = NULL;
		client->named_head = NULL;
		return;
	}

	if (m->channel_type != CONMON_CHANNEL_TYPE_CONTROL)
	{
		handler(client, m->channel_type, m->source, &m->head, m->body, m->body_length);
		return;
	}

	/* The control channel: the server may restrict a message to ad-hoc or to
	 * managed operation. */
	uint8_t condition = m->domain_condition & 0x3;
	if (condition == CONMON_DOMAIN_CONDITION_MANAGED_ONLY && !conmon_client_is_managed(client))
	{
		aud_log(client->logger, AUD_LOG_DEBUG, "%s: dropping control message (managed domain only)\n", op);
		return;
	}
	if (condition == CONMON_DOMAIN_CONDITION_ADHOC_ONLY && !conmon_client_is_adhoc(client))
	{
		aud_log(client->logger, AUD_LOG_DEBUG, "%s: dropping control message (ad hoc only)\n", op);
		return;
	}
	conmon_control_delivery delivery = {1, condition};
	client->control_delivery = &delivery;
	handler(client, m->channel_type, m->source, &m->head, m->body, m->body_length);
	client->control_delivery = NULL;
}

/* A new list of networks: the client's interfaces follow it. */
static void ccd_networks_changed(conmon_client *client, const uint8_t *msg, size_t length)
{
	static const char op[] = "conmon_client_handle_local_event_message";
	conmon_networks networks;
	if (conmon_local_read_networks_changed(msg, length, &networks))
	{
		aud_log(client->logger, AUD_LOG_WARNING, "%s: unreadable networks\n", op);
		return;
	}
	if (conmon_networks_equal(&networks, &client->networks))
		return;
	client->networks = networks;
	aud_error err = conmon_client_init_interfaces(client);
	if (err)
		aud_log(client->logger, AUD_LOG_WARNING, "%s: Error initialising interfaces: %s\n", op,
			conmon_client_error_text(client, err));
	if (client->networks_changed_callback)
		client->networks_changed_callback(client);
}

aud_error conmon_client_handle_local_event_message(
	conmon_client *client, const conmon_local_message_head *head, const uint8_t *msg, size_t length)
{
	static const char op[] = "conmon_client_handle_local_event_message";
	client->in_event_dispatch = true;
	switch (head->opcode)
	{
	case CONMON_LOCAL_OPCODE_NETWORKS_CHANGED: ccd_networks_changed(client, msg, length); break;

	case CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED:
	{
		char name[CONMON_NAME_SIZE];
		if (conmon_local_read_device_name(msg, length, name) == AUD_SUCCESS)
			ccd_update_text(client, client->device_name, name, sizeof name, client->device_name_changed_callback);
		break;
	}

	case CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED:
	{
		char name[CONMON_DNS_DOMAIN_NAME_SIZE];
		if (conmon_local_read_dns_domain_name(msg, length, name) == AUD_SUCCESS)
			ccd_update_text(
				client, client->dns_domain_name, name, sizeof name, client->dns_domain_name_changed_callback);
		break;
	}

	case CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED:
	{
		const conmon_subscription *changed[CONMON_CLIENT_NUM_RX_SUBSCRIPTIONS];
		unsigned int count = ccd_apply_subscriptions(client, msg, length, changed);
		ccd_report_subscriptions(client, changed, count);
		break;
	}

	case CONMON_LOCAL_OPCODE_CHANNEL_MESSAGE:
	case CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE:
	{
		conmon_local_channel_message m;
		if (conmon_local_read_channel_message(msg, length, &m))
		{
			aud_log(client->logger, AUD_LOG_WARNING, "%s: unreadable channel message\n", op);
			break;
		}
		ccd_deliver_channel_message(client, &m);
		break;
	}

	default: break;
	}
	client->in_event_dispatch = false;
	return AUD_SUCCESS;
}
