/* The DGCP2 request transport's client side: the request slot, sequence
 * numbers, connection state and keepalives over one UDP socket. */
#include "cmm/dgcp2_client.h"

#include <stdlib.h>
#include <string.h>

#include "aud/aud_event_loop.h"
#include "aud/aud_log.h"
#include "aud/aud_timer.h"
#include "cmm/dgcp2_status.h"

/* A receive timer that fires this many whole seconds late or more says more
 * about a stalled computer than about the server. */
#define DGCP2_RECV_TIMER_UNRELIABLE_SECONDS 6

/* The client has exactly one of these. The back pointer lets dgcp2_client_send_request reach the
   client from the request alone. */
struct dgcp2_request
{
	dgcp2_client *client;
	dgcp2_message message;
	bool in_use;
	bool sent; /* the message went out with the sequence number in its header */
};

struct dgcp2_client
{
	aud_env *env;
	aud_event_loop *loop;
	aud_logger *logger;
	bool connection_oriented;
	aud_socket sock;
	dgcp2_client_id id;
	dgcp2_client_state state;
	dgcp2_request request;
	/* Every send advances it, keepalives included. It wraps at 16 bits and dgcp2_client_close
	   resets it to 0. */
	uint16_t next_seqnum;

	bool keepalives;
	aud_time send_interval;
	aud_time recv_timeout;
	dgcp2_message keepalive;
	bool keepalive_sent;
	/* Together with keepalive_sent, this is used only to recognise the reply to the last keepalive
	   sent, so that reply is logged rather than treated as a stray message. */
	uint16_t keepalive_seqnum;
	aud_timer *send_timer;
	/* Holds the time the timer was expected to fire; the handler subtracts it from now to measure
	   lateness. */
	aud_time send_due;
	aud_timer *recv_timer;
	aud_time recv_due;

	/* Each datagram is received into this buffer, so the message given to the callback is valid
	   only until the next receive. */
	dgcp2_message recv_buffer;
	void *context;
	dgcp2_client_event_callback callback;
};

static void dgcp2_client_report(
	dgcp2_client *client, uint32_t flags, dgcp2_request *request, const dgcp2_message *message, aud_error error)
{
	/* With no callback, events are dropped, but the state changes made by the callers still take
	   effect. */
	if (!client->callback)
		return;
	dgcp2_client_event event = {flags, request, message, error};
	client->callback(client, &event);
}

static void dgcp2_client_set_state(dgcp2_client *client, dgcp2_client_state state)
{
	client->state = state;
}

dgcp2_client *dgcp2_client_new(aud_env *env, bool use_event_loop)
{
	if (!env)
		return NULL;
	aud_event_loop *loop = NULL;
	/* Without a loop, no socket watch is set up and keepalives are refused with NOTSUPPORTED, so
	   the owner must call dgcp2_client_process itself. */
	if (use_event_loop)
	{
		loop = aud_env_get_event_loop(env);
		if (!loop)
			return NULL;
	}
	/* calloc leaves the state, sequence numbers, flags and timer pointers all zero or NULL. */
	dgcp2_client *client = calloc(1, sizeof *client);
	if (!client)
		return NULL;
	client->env = env;
	client->loop = loop;
	client->logger = aud_env_get_logger(env);
	client->sock = AUD_SOCKET_INVALID;
	client->request.client = client;
	dgcp2_message_init(&client->request.message, 0, 0);
	return client;
}

void dgcp2_client_delete(dgcp2_client *client)
{
	if (!client)
		return;
	/* Timers and the socket watch are torn down before the free, so none of their callbacks can
	   reach the freed client. */
	dgcp2_client_close(client);
	free(client);
}

static void dgcp2_client_on_readable(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	(void)sock;
	(void)kind;
	if (cause == AUD_CAUSE_FIRED)
		dgcp2_client_process(context);
}

aud_error dgcp2_client_initialise(
	dgcp2_client *client, const dgcp2_client_id *id, aud_socket sock, bool connection_oriented)
{
	if (!client || sock == AUD_SOCKET_INVALID)
		return AUD_ERR_INVALIDPARAMETER;
	/* A socket can be attached only once. dgcp2_client_close sets sock back to invalid, which
	   allows a new dgcp2_client_initialise. */
	if (client->sock != AUD_SOCKET_INVALID)
		return AUD_ERR_INVALIDSTATE;
	if (id)
		client->id = *id;
	else
	{
		/* Without an id, the id bytes are zero and the port is taken from the socket's local
		   address. */
		aud_sockaddr local;
		aud_error err = aud_socket_get_local_address(sock, &local);
		if (err)
			return err;
		memset(&client->id, 0, sizeof client->id);
		client->id.port = aud_sockaddr_get_port(&local);
	}
	if (client->loop)
	{
		/* The watch is set up before any field is stored, so if it fails the client stays exactly
		   as it was. */
		aud_error err = aud_event_loop_watch_socket(
			client->loop, sock, AUD_SOCKET_KIND_READ, dgcp2_client_on_readable, client, AUD_WATCH_ANY);
		if (err)
			return err;
	}
	client->sock = sock;
	client->connection_oriented = connection_oriented;
	client->state = DGCP2_CLIENT_STATE_DISCONNECTED;
	/* The client id is stamped into the headers of both reusable messages. */
	dgcp2_message_set_client(&client->request.message, client->id.port, client->id.id);
	dgcp2_message_set_client(&client->keepalive, client->id.port, client->id.id);
	const uint8_t *b = client->id.id;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: Client id is now %02x%02x%02x%02x%02x%02x%02x%02x:%d\n", __func__, b[0],
		b[1], b[2], b[3], b[4], b[5], b[6], b[7], client->id.port);
	return AUD_SUCCESS;
}

/* ---- keepalives ---- */

static void dgcp2_client_disconnect_silent_server(dgcp2_client *client)
{
	dgcp2_client_set_state(client, DGCP2_CLIENT_STATE_DISCONNECTED);
	dgcp2_client_report(client, DGCP2_EVENT_STATE_CHANGED | DGCP2_EVENT_CONNECTION_LOST, NULL, NULL, AUD_ERR_TIMEDOUT);
}

static void dgcp2_client_on_recv_timer(aud_cause cause, aud_timer *timer);

/* Reschedules the receive timer one timeout from now, creating it if
 * needed. */
static aud_error dgcp2_client_restart_recv_timer(dgcp2_client *client)
{
	aud_error err;
	if (!client->recv_timer)
	{
		err = aud_timer_new(client->loop, dgcp2_client_on_recv_timer, client, &client->recv_timer);
		if (err)
		{
			client->recv_timer = NULL;
			aud_log(client->logger, AUD_LOG_ERROR, "%s: error creating recv keepalive timer: %s\n", __func__,
				aud_error_get_name(err));
			return err;
		}
	}
	aud_time now;
	aud_time_now(&now);
	/* The timer is one-shot and restarted from now by every accepted server message, so it fires
	   only after a full timeout of silence. */
	err = aud_timer_set_oneshot(client->recv_timer, &now, &client->recv_timeout);
	if (!err)
		aud_time_add(&client->recv_due, &now, &client->recv_timeout);
	return err;
}

static void dgcp2_client_delete_recv_timer(dgcp2_client *client)
{
	if (client->recv_timer)
		aud_timer_delete(client->recv_timer);
	client->recv_timer = NULL;
}

static void dgcp2_client_on_recv_timer(aud_cause cause, aud_timer *timer)
{
	dgcp2_client *client = aud_timer_get_context(timer);
	if (cause != AUD_CAUSE_FIRED || !client)
		return;
	aud_log(client->logger, AUD_LOG_INFO, "%s: starting.\n", __func__);
	aud_time now, late;
	aud_time_now(&now);
	aud_time_sub(&late, &now, &client->recv_due);
	/* Example with a 10 s timeout: firing 3 s late disconnects, but firing 7 s late suggests the
	   process itself stalled, so the timer is restarted instead. */
	if (late.tv_sec < DGCP2_RECV_TIMER_UNRELIABLE_SECONDS)
	{
		aud_log(client->logger, AUD_LOG_ERROR, "%s: server has disappeared, disconnecting!\n", __func__);
		dgcp2_client_disconnect_silent_server(client);
		return;
	}
	aud_log(client->logger, AUD_LOG_ERROR,
		"%s: keepalive timer was excessively delayed and therefore unreliable. Not disconnecting.\n", __func__);
	/* Restarting grants a fresh full timeout. If the restart fails, the disconnect still happens. */
	aud_error err = dgcp2_client_restart_recv_timer(client);
	if (err)
	{
		char text[AUD_ERROR_MESSAGE_SIZE];
		aud_log(client->logger, AUD_LOG_ERROR, "%s: error resetting keepalive, disconnecting: %s\n", __func__,
			aud_error_get_message(err, text));
		dgcp2_client_disconnect_silent_server(client);
	}
}

static void dgcp2_client_on_send_timer(aud_cause cause, aud_timer *timer)
{
	dgcp2_client *client = aud_timer_get_context(timer);
	if (cause != AUD_CAUSE_FIRED || !client)
		return;
	aud_time now, late;
	aud_time_now(&now);
	/* Lateness is measured against the previous due time before send_due moves to now plus the
	   interval. */
	aud_time_sub(&late, &now, &client->send_due);
	/* The loop reschedules a recurring timer to the pass's time plus its
	 * interval. */
	aud_time_add(&client->send_due, &now, &client->send_interval);
	/* Example with a 2 s interval: a pass 2.5 s late sends nothing this time and waits for the
	   next one. */
	if (aud_time_cmp(&late, &client->send_interval) > 0)
	{
		aud_log(client->logger, AUD_LOG_DEBUG,
			"%s: keepalive transmit interval expiry was excessively delayed:%d.%06d > %d.%06d. NOT firing.\n", __func__,
			(int)late.tv_sec, (int)late.tv_usec, (int)client->send_interval.tv_sec, (int)client->send_interval.tv_usec);
		return;
	}
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: keepalive interval has expired, sending keepalive!\n", __func__);
	/* Sending stamps a new sequence number into the keepalive, so it is read back afterwards for
	   reply matching. */
	if (dgcp2_client_send_message(client, &client->keepalive) == AUD_SUCCESS)
	{
		client->keepalive_sent = true;
		client->keepalive_seqnum = dgcp2_message_get_seqnum(&client->keepalive);
	}
}

static aud_error dgcp2_client_restart_send_timer(dgcp2_client *client)
{
	aud_time now;
	aud_time_now(&now);
	/* send_due is set from now to match the rescheduled timer. */
	aud_error err = aud_timer_set_recurring(client->send_timer, NULL, &client->send_interval);
	if (!err)
		aud_time_add(&client->send_due, &now, &client->send_interval);
	return err;
}

static bool dgcp2_time_positive(const aud_time *t)
{
	/* A copy is normalised, so the caller's value is left untouched and a value is judged by its
	   total rather than by its separate fields. */
	aud_time n = *t;
	aud_time_normalise(&n);
	return n.tv_sec > 0 || (n.tv_sec == 0 && n.tv_usec > 0);
}

aud_error dgcp2_client_set_keepalives(
	dgcp2_client *client, uint16_t version, const aud_time *send_interval, const aud_time *receive_timeout)
{
	/* Version 0 is rejected, and both times must be strictly positive. */
	if (!client || !version || !send_interval || !receive_timeout || !dgcp2_time_positive(send_interval) ||
		!dgcp2_time_positive(receive_timeout))
		return AUD_ERR_INVALIDPARAMETER;
	/* Keepalives run on loop timers, so a client built without an event loop cannot have them. */
	if (!client->loop)
		return AUD_ERR_NOTSUPPORTED;
	client->send_interval = *send_interval;
	client->recv_timeout = *receive_timeout;
	aud_time_normalise(&client->send_interval);
	aud_time_normalise(&client->recv_timeout);
	dgcp2_message_set_client(&client->keepalive, client->id.port, client->id.id);
	dgcp2_message_init(&client->keepalive, version, DGCP2_OPCODE_KEEPALIVE);
	/* Clearing this means a reply to an older keepalive is no longer recognised. */
	client->keepalive_sent = false;

	aud_error err;
	/* On a repeat call, the existing send timer is rescheduled with the new interval rather than
	   created again. */
	if (client->send_timer)
		err = dgcp2_client_restart_send_timer(client);
	else
	{
		aud_time now;
		aud_time_now(&now);
		err = aud_timer_new_recurring(
			client->loop, dgcp2_client_on_send_timer, NULL, &client->send_interval, client, &client->send_timer);
		if (err)
			client->send_timer = NULL;
		else
			aud_time_add(&client->send_due, &now, &client->send_interval);
	}
	if (!err)
		err = dgcp2_client_restart_recv_timer(client);
	/* On any failure both timers are deleted, so neither is left running on its own. */
	if (err)
	{
		if (client->send_timer)
			aud_timer_delete(client->send_timer);
		client->send_timer = NULL;
		dgcp2_client_delete_recv_timer(client);
		return err;
	}
	client->keepalives = true;
	return AUD_SUCCESS;
}

/* ---- requests ---- */

aud_error dgcp2_client_acquire_request(dgcp2_client *client, dgcp2_request **out)
{
	if (!client || !out)
		return AUD_ERR_INVALIDPARAMETER;
	/* Only one request can be outstanding. A second acquire gets NOBUFS until this one is
	   released. */
	if (client->request.in_use)
		return AUD_ERR_NOBUFS;
	client->request.in_use = true;
	client->request.sent = false;
	*out = &client->request;
	return AUD_SUCCESS;
}

/* Always succeeds, and a null request is accepted. */
aud_error dgcp2_client_release_request(dgcp2_request *request)
{
	if (request)
	{
		request->in_use = false;
		request->sent = false;
	}
	return AUD_SUCCESS;
}

dgcp2_message *dgcp2_request_get_message(dgcp2_request *request)
{
	return request ? &request->message : NULL;
}

aud_error dgcp2_client_send_message(dgcp2_client *client, dgcp2_message *message)
{
	if (!client || !message)
		return AUD_ERR_INVALIDPARAMETER;
	if (client->sock == AUD_SOCKET_INVALID)
		return AUD_ERR_INVALIDSTATE;
	uint16_t length = dgcp2_message_get_length(message);
	/* The length is read from the message header, so it must lie within the header and message
	   size limits before it is used as the send size. */
	if (length < DGCP2_HEADER_SIZE || length > DGCP2_MESSAGE_MAX_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	/* The sequence number is stamped at send time, so sending again gives a new number and replies
	   to the old one no longer match. */
	dgcp2_message_set_seqnum(message, client->next_seqnum++);
	size_t len = length;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: sending message (seqnum=0x%04x, opcode=0x%04x len=0x%04zx)\n", __func__,
		dgcp2_message_get_seqnum(message), dgcp2_message_get_opcode(message), len);
	return aud_socket_send(client->sock, message->data, &len);
}

/* Without connection orientation any opcode goes. Otherwise, disconnected allows only CONNECT,
   connecting allows only DISCONNECT, and any other state allows everything but CONNECT. */
static bool dgcp2_client_opcode_allowed(const dgcp2_client *client, uint16_t opcode)
{
	if (!client->connection_oriented)
		return true;
	switch (client->state)
	{
	case DGCP2_CLIENT_STATE_DISCONNECTED: return opcode == DGCP2_OPCODE_CONNECT;
	case DGCP2_CLIENT_STATE_CONNECTING: return opcode == DGCP2_OPCODE_DISCONNECT;
	default: return opcode != DGCP2_OPCODE_CONNECT;
	}
}

aud_error dgcp2_client_send_request(dgcp2_request *request)
{
	if (!request || !request->in_use)
		return AUD_ERR_INVALIDPARAMETER;
	dgcp2_client *client = request->client;
	uint16_t opcode = dgcp2_message_get_opcode(&request->message);
	if (!dgcp2_client_opcode_allowed(client, opcode))
	{
		/* A refused request is released here, so the caller must not release it again. */
		dgcp2_client_release_request(request);
		return AUD_ERR_INVALIDSTATE;
	}
	aud_error err = dgcp2_client_send_message(client, &request->message);
	if (err)
	{
		/* A DISCONNECT that finds the server's port gone counts as done: the state goes to
		   disconnected and the request is released. Any other failure leaves the request in use
		   with sent false. */
		if (client->connection_oriented && opcode == DGCP2_OPCODE_DISCONNECT &&
			(err == AUD_ERR_CONNREFUSED || err == AUD_ERR_CONNRESET))
		{
			dgcp2_client_set_state(client, DGCP2_CLIENT_STATE_DISCONNECTED);
			dgcp2_client_release_request(request);
			dgcp2_client_report(client, DGCP2_EVENT_STATE_CHANGED, NULL, NULL, err);
		}
		return err;
	}
	request->sent = true;
	if (client->connection_oriented && opcode == DGCP2_OPCODE_CONNECT)
	{
		/* The recv timer is restarted after CONNECT, so a server that never answers is still
		   detected. */
		dgcp2_client_set_state(client, DGCP2_CLIENT_STATE_CONNECTING);
		dgcp2_client_report(client, DGCP2_EVENT_STATE_CHANGED, request, NULL, AUD_SUCCESS);
		if (client->keepalives)
			dgcp2_client_restart_recv_timer(client);
	}
	else if (client->connection_oriented && opcode == DGCP2_OPCODE_DISCONNECT)
	{
		/* DISCONNECT does not wait for a reply. The slot is freed and the state changed at once,
		   so a late reply finds no request in use and is ignored. */
		dgcp2_client_release_request(request);
		dgcp2_client_set_state(client, DGCP2_CLIENT_STATE_DISCONNECTED);
		dgcp2_client_report(client, DGCP2_EVENT_STATE_CHANGED, NULL, NULL, AUD_SUCCESS);
		/* Deleting the recv timer here keeps it from later reporting a lost connection after a
		   deliberate disconnect. */
		dgcp2_client_delete_recv_timer(client);
	}
	/* Any successful send restarts the keepalive interval. */
	if (client->keepalives && client->send_timer)
		dgcp2_client_restart_send_timer(client);
	return AUD_SUCCESS;
}

/* ---- receiving ---- */

static void dgcp2_client_handle_response(dgcp2_client *client, dgcp2_request *request, const dgcp2_message *message)
{
	uint32_t flags = DGCP2_EVENT_RESPONSE;
	uint16_t status = dgcp2_message_get_status(message);
	switch (dgcp2_message_get_opcode(message))
	{
	case DGCP2_OPCODE_CONNECT:
		/* A CONNECT reply changes the state only while connecting. DGCP2_STATUS_RESPONSE means
		   connected, and any other status means disconnected. */
		if (client->state == DGCP2_CLIENT_STATE_CONNECTING)
		{
			dgcp2_client_set_state(client,
				status == DGCP2_STATUS_RESPONSE ? DGCP2_CLIENT_STATE_CONNECTED : DGCP2_CLIENT_STATE_DISCONNECTED);
			flags |= DGCP2_EVENT_STATE_CHANGED;
		}
		break;
	case DGCP2_OPCODE_DISCONNECT:
		if (client->state != DGCP2_CLIENT_STATE_DISCONNECTED)
		{
			dgcp2_client_set_state(client, DGCP2_CLIENT_STATE_DISCONNECTED);
			flags |= DGCP2_EVENT_STATE_CHANGED;
		}
		break;
	default:
		/* A reply to an ordinary request while a connection-oriented client is not connected is
		   dropped without any report. */
		if (client->connection_oriented && client->state != DGCP2_CLIENT_STATE_CONNECTED)
			return; /* the slot stays in use */
		break;
	}
	/* Released before the report, so that the owner may send its next request
	 * from the callback. */
	dgcp2_client_release_request(request);
	dgcp2_client_report(client, flags, request, message, AUD_SUCCESS);
}

static void dgcp2_client_handle_datagram(dgcp2_client *client, size_t size)
{
	const dgcp2_message *message = &client->recv_buffer;
	if (size < DGCP2_HEADER_SIZE)
	{
		aud_log(client->logger, AUD_LOG_WARNING, "%s: message too small (%u < %u)\n", __func__, (unsigned)size,
			(unsigned)DGCP2_HEADER_SIZE);
		return;
	}
	/* The header's length must equal the received byte count exactly; any other datagram is
	   dropped. */
	if (dgcp2_message_get_length(message) != size)
	{
		aud_log(client->logger, AUD_LOG_WARNING, "%s: invalid size in message (msg=%u, recved=%u)\n", __func__,
			(unsigned)dgcp2_message_get_length(message), (unsigned)size);
		return;
	}
	uint16_t status = dgcp2_message_get_status(message);
	/* A message with status DGCP2_STATUS_NOT_CONNECTED does not count as server life, so the
	   receive timeout keeps running. */
	if (client->keepalives && status != DGCP2_STATUS_NOT_CONNECTED)
	{
		aud_log(client->logger, AUD_LOG_DEBUG, "%s: Got a server message, updating keepalives...\n", __func__);
		dgcp2_client_restart_recv_timer(client);
	}
	/* Events never touch the request slot. On a connection-oriented client, they are dropped
	   unless it is connected. */
	if (status == DGCP2_STATUS_EVENT)
	{
		if (!client->connection_oriented || client->state == DGCP2_CLIENT_STATE_CONNECTED)
			dgcp2_client_report(client, DGCP2_EVENT_SERVER_EVENT, NULL, message, AUD_SUCCESS);
		return;
	}
	uint16_t seqnum = dgcp2_message_get_seqnum(message);
	dgcp2_request *request = &client->request;
	/* A match needs sent to be true, so a prepared but unsent message cannot claim a reply that
	   happens to carry its sequence number. */
	if (request->in_use && request->sent && dgcp2_message_get_seqnum(&request->message) == seqnum)
		dgcp2_client_handle_response(client, request, message);
	else if (client->keepalives && client->keepalive_sent && seqnum == client->keepalive_seqnum)
		aud_log(client->logger, AUD_LOG_VERBOSE, "%s: Got a keepalive response\n", __func__);
	else
		aud_log(client->logger, AUD_LOG_INFO,
			"%s: No active request for non-event message with seqnum 0x%04x: ignoring message\n", __func__, seqnum);
}

aud_error dgcp2_client_process(dgcp2_client *client)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	aud_log(client->logger, AUD_LOG_VERBOSE, "%s: starting\n", __func__);
	/* The owner may close the transport from a callback: stop then. */
	while (client->sock != AUD_SOCKET_INVALID)
	{
		/* On input this is the buffer's capacity; the receive call replaces it with the datagram's
		   size. */
		size_t size = sizeof client->recv_buffer.data;
		aud_sockaddr from;
		memset(&from, 0, sizeof from);
		aud_error err = aud_socket_recvfrom(client->sock, client->recv_buffer.data, &size, &from);
		/* TIMEDOUT means nothing more is queued, which ends the drain as a success. */
		if (err == AUD_ERR_TIMEDOUT)
		{
			aud_log(client->logger, AUD_LOG_VERBOSE, "%s: timed out\n", __func__);
			return AUD_SUCCESS;
		}
		/* An ICMP port-unreachable from the server's closed port comes back as
		 * a connection reset on some platforms and as "refused" on others. */
		if (err == AUD_ERR_CONNRESET || err == AUD_ERR_CONNREFUSED)
		{
			aud_log(client->logger, AUD_LOG_ERROR, "%s: error recving (CONNRESET): disconnecting\n", __func__);
			dgcp2_client_set_state(client, DGCP2_CLIENT_STATE_DISCONNECTED);
			/* Both errors are reported as CONNRESET, so the owner sees one error for either
			   platform behaviour. */
			dgcp2_client_report(client, DGCP2_EVENT_STATE_CHANGED, NULL, NULL, AUD_ERR_CONNRESET);
			return AUD_ERR_CONNRESET;
		}
		if (err)
		{
			char text[AUD_ERROR_MESSAGE_SIZE];
			aud_log(
				client->logger, AUD_LOG_ERROR, "%s: error recving: %s\n", __func__, aud_error_get_message(err, text));
			return err;
		}
		char source[AUD_SOCKADDR_TEXT_SIZE] = "";
		/* The source address is used only in the log line. */
		aud_sockaddr_to_text(&from, true, source, sizeof source);
		aud_log(client->logger, AUD_LOG_VERBOSE, "%s: read a message (size=%u source=%s\n", __func__, (unsigned)size,
			source);
		dgcp2_client_handle_datagram(client, size);
	}
	return AUD_SUCCESS;
}

/* ---- accessors and teardown ---- */

dgcp2_client_state dgcp2_client_get_state(const dgcp2_client *client)
{
	/* A null client reads as disconnected. */
	return client ? client->state : DGCP2_CLIENT_STATE_DISCONNECTED;
}

aud_error dgcp2_client_set_context(dgcp2_client *client, void *context)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	client->context = context;
	return AUD_SUCCESS;
}

void *dgcp2_client_get_context(const dgcp2_client *client)
{
	return client ? client->context : NULL;
}

aud_error dgcp2_client_set_event_callback(dgcp2_client *client, dgcp2_client_event_callback callback)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	client->callback = callback;
	return AUD_SUCCESS;
}

aud_error dgcp2_client_close(dgcp2_client *client)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	/* This runs before sock is reset, because the watch call needs the socket. */
	if (client->sock != AUD_SOCKET_INVALID && client->loop)
		aud_event_loop_watch_socket(client->loop, client->sock, AUD_SOCKET_KIND_READ, NULL, NULL, AUD_WATCH_UPDATE);
	if (client->send_timer)
		aud_timer_delete(client->send_timer);
	client->send_timer = NULL;
	dgcp2_client_delete_recv_timer(client);
	client->keepalives = false;
	client->keepalive_sent = false;
	/* Close does not release a request in use and reports no state change. The next initialise
	   starts again at sequence number 0. */
	client->sock = AUD_SOCKET_INVALID;
	client->next_seqnum = 0;
	client->state = DGCP2_CLIENT_STATE_DISCONNECTED;
	return AUD_SUCCESS;
}
