/* The local connection of the ConMon client. */
#include "conmon/conmon_client_local.h"

#include <stdlib.h>
#include <string.h>

#include "aud/aud_log.h"
#include "aud/aud_timer.h"
#include "conmon/conmon_client_dispatch.h"
#include "conmon/conmon_client_request.h"
#include "conmon/messages/conmon_local_connect.h"
#include "conmon/messages/conmon_local_status.h"

/* When the client subscribes, the server sends the status of every device
 * at once: four messages a device, over two thousand for a large show, while
 * the application may be busy for a while. The systems' default receive
 * buffers hold a few hundred of them (about 200 KB on Linux, 64 KB on
 * Windows); the rest would be dropped, and the devices they named stay
 * unknown where browsing does not find them. Linux caps what it gives at
 * net.core.rmem_max. */
#define CCL_RECEIVE_BUFFER_BYTES (2u * 1024u * 1024u)

/* One link to the local server. It holds the datagram socket (AUD_SOCKET_INVALID while closed),
   the state that decides which timers run, and one pending Connect or keepalive request. That
   pending request is kept here, apart from the client's request pool, so at most one of them is
   outstanding at a time. */
struct conmon_client_local
{
	conmon_client *client;
	aud_logger *logger;
	aud_event_loop *loop;
	bool auto_connect;
	aud_socket sock;
	conmon_connection_state state;
	/* Source of seqnums for outgoing requests. It starts at 1, and ccl_next_seqnum skips 0 when
	   the counter wraps. */
	uint16_t next_seqnum;
	aud_timer *keepalive_timer;
	aud_timer *connection_timer;
	/* Periods of the two recurring timers. A zero period means ccl_arm leaves that timer unarmed.
	   ccl_to_state sets the periods for each state, and ccl_stop_timers zeroes them. */
	aud_time keepalive_interval;
	aud_time connection_interval;
	/* The Connect or keepalive that is waiting for its answer. in_use is nonzero while one is
	   outstanding; the whole struct is zeroed when none is. */
	conmon_request pending;
};

static void ccl_handle_send_keepalive(aud_cause cause, aud_timer *timer);
static void ccl_handle_connection_timeout(aud_cause cause, aud_timer *timer);
static void ccl_handle_socket_event(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context);

const char *conmon_connection_state_name(int state)
{
	switch (state)
	{
	case CONMON_CONNECTION_NO_CONNECTION: return "NO_CONNECTION";
	case CONMON_CONNECTION_CONNECTING: return "CONNECTING";
	case CONMON_CONNECTION_CONNECTED: return "CONNECTED";
	case CONMON_CONNECTION_RECONNECT_PENDING: return "RECONNECT_PENDING";
	default: return "???";
	}
}

/* Both timers are created up front with local as their context, which is how their handlers find
   this connection. If the second timer fails, delete frees the first. auto_connect starts false
   through calloc. */
aud_error conmon_client_local_new(conmon_client *client, conmon_client_local **out)
{
	if (!client || !out)
		return AUD_ERR_INVALIDPARAMETER;
	conmon_client_local *local = calloc(1, sizeof *local);
	if (!local)
		return AUD_ERR_NOMEMORY;
	local->client = client;
	local->logger = client->logger;
	local->loop = client->loop;
	local->sock = AUD_SOCKET_INVALID;
	local->state = CONMON_CONNECTION_NO_CONNECTION;
	local->next_seqnum = 1;
	aud_error err = aud_timer_new(local->loop, ccl_handle_send_keepalive, local, &local->keepalive_timer);
	if (!err)
		err = aud_timer_new(local->loop, ccl_handle_connection_timeout, local, &local->connection_timer);
	if (err)
	{
		conmon_client_local_delete(local);
		return err;
	}
	*out = local;
	return AUD_SUCCESS;
}

/* Only the timers and the struct are freed here; the socket is not closed. */
void conmon_client_local_delete(conmon_client_local *local)
{
	if (!local)
		return;
	if (local->keepalive_timer)
		aud_timer_delete(local->keepalive_timer);
	if (local->connection_timer)
		aud_timer_delete(local->connection_timer);
	free(local);
}

/* A NULL connection reads as NO_CONNECTION rather than failing. */
conmon_connection_state conmon_client_local_get_state(const conmon_client_local *local)
{
	return local ? local->state : CONMON_CONNECTION_NO_CONNECTION;
}

conmon_request *conmon_client_local_get_pending_request(conmon_client_local *local)
{
	return &local->pending;
}

aud_socket conmon_client_local_get_socket(const conmon_client_local *local)
{
	return local ? local->sock : AUD_SOCKET_INVALID;
}

/* --- timers --- */

static void ccl_stop_timers(conmon_client_local *local)
{
	/* Zeroing the periods as well as stopping the timers means a later update_* call leaves both
	   timers unarmed until ccl_to_state gives them new periods. */
	aud_timer_stop(local->keepalive_timer);
	aud_timer_stop(local->connection_timer);
	memset(&local->keepalive_interval, 0, sizeof local->keepalive_interval);
	memset(&local->connection_interval, 0, sizeof local->connection_interval);
}

static void ccl_arm(conmon_client_local *local, aud_timer *timer, const aud_time *interval, const char *name)
{
	/* In a state that gives this timer no period, update calls do nothing, so the timer stays
	   stopped. */
	if (aud_time_is_zero(interval))
	{
		aud_log(local->logger, AUD_LOG_DEBUG, "%s: finished (no timeout interval)\n", name);
		return;
	}
	/* Setting the recurring timer again restarts its period, so calling this after traffic pushes
	   the next firing back by one whole interval. */
	aud_timer_set_recurring(timer, NULL, interval);
	aud_log(local->logger, AUD_LOG_DEBUG, "%s: finished (updated recurring timer to %lu.%06lu)\n", name,
		(unsigned long)interval->tv_sec, (unsigned long)interval->tv_usec);
}

/* Pushes the connection timeout back by the current state's period. It does nothing when the state
   has no such period. */
void conmon_client_local_update_connection_timeout(conmon_client_local *local)
{
	ccl_arm(local, local->connection_timer, &local->connection_interval, __func__);
}

/* Used after each tracked send, so that a keepalive goes out only after a whole quiet interval. */
void conmon_client_local_update_keepalive_send_time(conmon_client_local *local)
{
	ccl_arm(local, local->keepalive_timer, &local->keepalive_interval, __func__);
}

/* --- states --- */

/* Moves to state, logging the transition, and sets the timers the new state
 * runs with; notifies the client when asked. Nothing happens when the state
 * does not change. */
static void ccl_to_state(
	conmon_client_local *local, conmon_connection_state state, const char *op, const char *reason, bool notify)
{
	/* A repeated transition is ignored: running timers are not restarted and no notification is
	   sent. */
	if (local->state == state)
		return;
	aud_log(local->logger, AUD_LOG_INFO, "%s(%s): %s->%s (%s)\n", "conmon_client_local_to_state_inner", op,
		conmon_connection_state_name(local->state), conmon_connection_state_name(state), reason);
	local->state = state;
	/* The old state's timers stop before the new state's are set. NO_CONNECTION runs neither
	   timer. CONNECTING runs only the timeout. CONNECTED runs the timeout and the keepalive. In
	   RECONNECT_PENDING the connection timer serves as the retry period. */
	ccl_stop_timers(local);
	switch (state)
	{
	case CONMON_CONNECTION_CONNECTING:
		local->connection_interval.tv_sec = CONMON_CLIENT_LOCAL_CONNECTING_TIMEOUT;
		conmon_client_local_update_connection_timeout(local);
		break;
	case CONMON_CONNECTION_CONNECTED:
		local->connection_interval.tv_sec = CONMON_CLIENT_LOCAL_CONNECTED_TIMEOUT;
		conmon_client_local_update_connection_timeout(local);
		local->keepalive_interval.tv_sec = CONMON_CLIENT_LOCAL_KEEPALIVE_INTERVAL;
		conmon_client_local_update_keepalive_send_time(local);
		break;
	case CONMON_CONNECTION_RECONNECT_PENDING:
		local->connection_interval.tv_sec = CONMON_CLIENT_LOCAL_RECONNECT_INTERVAL;
		conmon_client_local_update_connection_timeout(local);
		break;
	default: break;
	}
	/* Notification comes last, when state and timers already agree, so a notified client that
	   calls get_state sees the new state. */
	if (notify)
		conmon_client_notify(local->client);
}

/* --- sending --- */

/* The next seqnum that names no outstanding request: responses are matched
 * by seqnum alone, so two requests waiting under one number could take each
 * other's answers (possible once the counter has gone round). 0 is never
 * used. */
static uint16_t ccl_next_seqnum(conmon_client_local *local)
{
	for (;;)
	{
		/* Example: with next_seqnum at 65535, this call hands out 65535 and the counter wraps to
		   0. The next call resets it to 1 before using it. */
		if (local->next_seqnum == 0)
			local->next_seqnum = 1;
		uint16_t seqnum = local->next_seqnum++;
		/* The pending request is not in the client's pool, so its seqnum is checked here. Numbers
		   that conmon_client_request_claim_seqnum rejects are skipped in the same way. */
		if (local->pending.in_use && local->pending.seqnum == seqnum)
			continue;
		if (conmon_client_request_claim_seqnum(local->client, seqnum))
			return seqnum;
	}
}

static void ccl_assign_seqnum(conmon_client_local *local, uint8_t *msg, size_t length)
{
	conmon_local_message_head head;
	/* Only a message whose head reads and whose seqnum is still 0 gets a number. A seqnum set by
	   the caller is kept, and an unreadable head leaves the message unchanged. */
	if (conmon_local_message_head_read(msg, length, &head) || head.seqnum != 0)
		return;
	conmon_local_message_set_seqnum(msg, length, ccl_next_seqnum(local));
}

static aud_error ccl_send(conmon_client_local *local, const uint8_t *msg, size_t length)
{
	/* A copy is used because aud_socket_send takes the length by pointer. Whatever it writes back
	   is not looked at. */
	size_t len = length;
	return aud_socket_send(local->sock, msg, &len);
}

static void ccl_clear_pending(conmon_client_local *local)
{
	/* An all-zero pending struct means no connection request is outstanding. */
	memset(&local->pending, 0, sizeof local->pending);
}

/* Sends a Connect or keepalive request tracked in the pending request. */
static aud_error ccl_send_connection_request(
	conmon_client_local *local, conmon_response_callback callback, uint8_t *msg, size_t length)
{
	/* Only one Connect or keepalive may be outstanding. The keepalive sender clears a stale one
	   before it calls this. */
	if (local->pending.in_use)
		return AUD_ERR_INVALIDSTATE;
	ccl_assign_seqnum(local, msg, length);
	aud_error err = ccl_send(local, msg, length);
	if (err)
		return err;
	/* A Connect or keepalive counts as traffic, so the keepalive timer restarts from this send. */
	conmon_client_local_update_keepalive_send_time(local);
	conmon_local_message_head head;
	/* The head is read again because ccl_assign_seqnum may have just written its seqnum, and the
	   pending request must record that number. */
	conmon_local_message_head_read(msg, length, &head);
	local->pending.in_use = 1;
	local->pending.kind = CONMON_REQUEST_KIND_LOCAL;
	local->pending.seqnum = head.seqnum;
	local->pending.opcode = head.opcode;
	local->pending.callback = callback;
	return AUD_SUCCESS;
}

/* Builds a Connect request of the given version in the cleared send buffer and
 * sends it tracked. */
static aud_error ccl_send_connect(conmon_client_local *local, uint16_t version, conmon_response_callback callback)
{
	conmon_client *client = local->client;
	size_t length = 0;
	/* This builds in the client's shared send_buf, which the keepalive also uses, so whatever the
	   buffer held before is overwritten. */
	memset(client->send_buf, 0, sizeof client->send_buf);
	aud_error err = conmon_local_build_connect_request(client->send_buf, sizeof client->send_buf, version, 0,
		client->config.client_name, CONMON_LOCAL_CONNECT_TIMEOUT_AUTO, &length);
	if (err)
		return err;
	return ccl_send_connection_request(local, callback, client->send_buf, length);
}

/* There are two paths. With a callback or a request id, the message becomes a request from the
   client's pool and is matched later by seqnum. Otherwise it is sent untracked. */
aud_error conmon_client_local_send_request(conmon_client_local *local, conmon_response_callback callback,
	const conmon_request **out_request_id, const char *device_name, uint8_t *msg, size_t length)
{
	if (!local || !msg)
		return AUD_ERR_INVALIDPARAMETER;
	/* Between two connections (and while a lost link is being wound up)
	 * there is no socket to send on. */
	if (local->state == CONMON_CONNECTION_NO_CONNECTION || local->sock == AUD_SOCKET_INVALID)
		return AUD_ERR_NOTCONN;

	conmon_local_message_head head;
	aud_error err = conmon_local_message_head_read(msg, length, &head);
	if (err)
		return err;

	if (callback || out_request_id)
	{
		/* The request is taken before sending, so a full pool fails with NOBUFS and nothing goes
		   out. If the send then fails, the request goes back to the pool. */
		conmon_request *request = conmon_client_request_take(local->client, CONMON_REQUEST_KIND_LOCAL);
		if (!request)
			return AUD_ERR_NOBUFS;
		ccl_assign_seqnum(local, msg, length);
		err = ccl_send(local, msg, length);
		if (err)
		{
			conmon_client_request_free(local->client, request);
			return err;
		}
		/* The keepalive is not postponed here but when the answer comes: a
		 * request that is never answered must not hold it back. */
		conmon_local_message_head_read(msg, length, &head);
		request->seqnum = head.seqnum;
		request->opcode = head.opcode;
		request->callback = callback;
		if (device_name)
			strncpy(request->device_name, device_name, sizeof request->device_name - 1);
		/* The request itself serves as the id handed back to the caller. */
		if (out_request_id)
			*out_request_id = request;
		return AUD_SUCCESS;
	}

	/* Only untracked messages are marked NO_RESPONSE, and only when the server announced that
	   flag. A tracked request needs its answer. */
	if (local->client->server_flags & CONMON_LOCAL_SERVER_FLAG_NO_RESPONSE)
		conmon_local_message_set_status(msg, length, (uint16_t)(head.status | CONMON_LOCAL_STATUS_FLAGS_NO_RESPONSE));
	ccl_assign_seqnum(local, msg, length);
	return ccl_send(local, msg, length);
}

aud_error conmon_client_local_receive(conmon_client_local *local, void *buf, size_t *size)
{
	if (!local || !buf || !size)
		return AUD_ERR_INVALIDPARAMETER;
	/* With no socket, the call reports success with *size set to 0, so a reader sees an empty read
	   rather than an error. */
	if (local->sock == AUD_SOCKET_INVALID)
	{
		*size = 0;
		return AUD_SUCCESS;
	}
	return aud_socket_recv(local->sock, buf, size);
}

/* --- opening and closing --- */

static void ccl_close_socket(conmon_client_local *local)
{
	if (local->sock == AUD_SOCKET_INVALID)
		return;
	/* The socket is taken off the event loop's watch list before it is closed, so the loop never
	   watches a closed socket. */
	aud_event_loop_watch_socket(local->loop, local->sock, AUD_SOCKET_KIND_READ, NULL, NULL, AUD_WATCH_ANY);
	aud_socket_close(&local->sock);
}

static aud_error conmon_client_local_open_socket(conmon_client_local *local, conmon_response_callback callback)
{
	conmon_client *client = local->client;
	/* Opening a second time is refused with ISCONN, and the open socket stays as it is. */
	if (local->sock != AUD_SOCKET_INVALID)
	{
		aud_log(local->logger, AUD_LOG_WARNING, "%s: Already connected\n", __func__);
		return AUD_ERR_ISCONN;
	}
	aud_error err = aud_socket_open_and_connect(&local->sock, &client->config.server_address);
	if (err)
	{
		aud_log(local->logger, AUD_LOG_ERROR, "%s: Error initialising socket\n", __func__);
		/* Closes whatever the failed open left behind. */
		aud_socket_close(&local->sock);
		return err;
	}
	aud_log(local->logger, AUD_LOG_DEBUG, "%s: opened conmon client socket %d\n", __func__, (int)local->sock);
	/* Failing to enlarge the buffer is only logged. The link works with the system's default size. */
	err = aud_socket_set_receive_buffer(local->sock, CCL_RECEIVE_BUFFER_BYTES);
	if (err)
		aud_log(local->logger, AUD_LOG_WARNING,
			"%s: Could not enlarge the receive buffer of conmon socket %d: %s (%d)\n", __func__, (int)local->sock,
			conmon_client_error_text(client, err), (int)err);
	if (aud_socket_set_blocking(local->sock, false))
		aud_log(local->logger, AUD_LOG_WARNING, "%s: Could not set conmon socket %d to blocking\n", __func__,
			(int)local->sock);
	/* The socket is watched before Connect is sent, so the handler is in place to read the answer. */
	err = aud_event_loop_watch_socket(
		local->loop, local->sock, AUD_SOCKET_KIND_READ, ccl_handle_socket_event, local, AUD_WATCH_ADD);
	if (err)
	{
		aud_log(local->logger, AUD_LOG_WARNING, "%s: Could not add ConMon socket %d to event loop: %s (%d)\n", __func__,
			(int)local->sock, conmon_client_error_text(client, err), (int)err);
		aud_socket_close(&local->sock);
		return err;
	}
	/* Connect is sent at once. If that fails, ccl_close_socket both stops the watch set up above
	   and closes the socket. */
	err = ccl_send_connect(local, client->config.protocol_version, callback);
	if (err)
	{
		ccl_close_socket(local);
		return err;
	}
	return AUD_SUCCESS;
}

/* Runs conmon_client_pre_connect first, then opens the socket and sends Connect. Only when all of
   these succeed does the state move to CONNECTING, which starts the connecting timeout. Any
   failure leaves the state as it was. */
static aud_error conmon_client_local_connect_inner(
	conmon_client_local *local, conmon_response_callback callback, bool notify)
{
	aud_error err = conmon_client_pre_connect(local->client);
	if (err)
		return err;
	err = conmon_client_local_open_socket(local, callback);
	if (err)
		return err;
	ccl_to_state(local, CONMON_CONNECTION_CONNECTING, __func__, "Connecting", notify);
	return AUD_SUCCESS;
}

/* Closes the link (sending Disconnect if asked), resets the client's link
 * data and waits for a reconnection. */
static void conmon_client_local_disconnect_inner(
	conmon_client_local *local, bool send_disconnect, aud_error error, bool notify)
{
	if (local->sock != AUD_SOCKET_INVALID)
	{
		aud_event_loop_watch_socket(local->loop, local->sock, AUD_SOCKET_KIND_READ, NULL, NULL, AUD_WATCH_ANY);
		if (send_disconnect)
		{
			uint8_t msg[16];
			size_t length = 0;
			if (!conmon_local_build_head_only(msg, sizeof msg, local->client->config.protocol_version, 0,
					CONMON_LOCAL_OPCODE_DISCONNECT, CONMON_LOCAL_STATUS_REQUEST, &length))
			{
				ccl_assign_seqnum(local, msg, length);
				ccl_send(local, msg, length);
			}
		}
		aud_socket_close(&local->sock);
	}
	if (error)
		aud_log(
			local->logger, AUD_LOG_INFO, "%s: closed (%s)\n", __func__, conmon_client_error_text(local->client, error));
	/* The client's link data and the pending request are cleared before the state changes, so the
	   notification sent by ccl_to_state comes after both are reset. */
	conmon_client_connection_lost(local->client);
	ccl_clear_pending(local);
	/* RECONNECT_PENDING arms the connection timer with the reconnect period. When it fires,
	   process_connection_timeout tries to connect again. */
	ccl_to_state(local, CONMON_CONNECTION_RECONNECT_PENDING, __func__, "auto-connection disconnected", notify);
	/* Their answers cannot come on a new link: each request ends here. */
	conmon_client_request_end_all(local->client, AUD_ERR_CONNABORTED);
}

/* Starting twice does nothing, and starting from any state but NO_CONNECTION is refused. A failed
   first attempt is not reported: the connection moves to RECONNECT_PENDING and the timer retries,
   so the call returns success either way. */
aud_error conmon_client_local_auto_connect(conmon_client_local *local)
{
	if (!local)
		return AUD_ERR_INVALIDPARAMETER;
	if (local->auto_connect)
		return AUD_SUCCESS;
	if (local->state != CONMON_CONNECTION_NO_CONNECTION)
		return AUD_ERR_INVALIDSTATE;
	local->auto_connect = true;
	aud_error err = conmon_client_local_connect_inner(local, NULL, false);
	if (err && local->state != CONMON_CONNECTION_RECONNECT_PENDING)
		ccl_to_state(local, CONMON_CONNECTION_RECONNECT_PENDING, __func__, "Connection attempt failed", false);
	return AUD_SUCCESS;
}

/* disconnect_inner passes through RECONNECT_PENDING, which arms the retry timer. The move to
   NO_CONNECTION then stops that timer, and clearing auto_connect lets auto_connect start the link
   again. The client is not notified. */
aud_error conmon_client_local_disconnect(conmon_client_local *local)
{
	if (!local)
		return AUD_ERR_INVALIDPARAMETER;
	aud_log(local->logger, AUD_LOG_INFO, "%s: disconnecting\n", __func__);
	conmon_client_local_disconnect_inner(local, true, AUD_SUCCESS, false);
	ccl_to_state(local, CONMON_CONNECTION_NO_CONNECTION, __func__, "disabling auto-connection", false);
	ccl_stop_timers(local);
	local->auto_connect = false;
	return AUD_SUCCESS;
}

/* --- responses and errors --- */

aud_error conmon_client_local_on_connect_response(
	conmon_client_local *local, const uint8_t *msg, size_t length, conmon_request *request, bool *restarted)
{
	/* A fixed name, so that log lines carry the public function's name. */
	static const char op[] = "conmon_client_local_on_connect_response";
	conmon_client *client = local->client;
	conmon_local_message_head head;
	*restarted = false;
	if (conmon_local_message_head_read(msg, length, &head))
		return AUD_ERR_INVALIDDATA;
	/* Only the pending request may carry a Connect answer. Any other match is dropped without
	   changing state. */
	if (request != &local->pending)
	{
		/* Only the connection sends Connect: a match elsewhere is a stray. */
		aud_log(local->logger, AUD_LOG_NOTICE, "%s: connection handle mismatch, ignoring message!\n", op);
		return AUD_ERR_INVALIDDATA;
	}

	/* Flag bits are masked off, so a flagged status still compares equal to the plain constants
	   below. */
	uint16_t status = head.status & CONMON_LOCAL_STATUS_MASK;
	aud_error result = AUD_SUCCESS;
	bool connected = false;

	/* Example: the client is configured for CONMON_LOCAL_VERSION_1400 or later, and the server
	   answers INVALID_SIZE in an older version. protocol_version then takes the server's version
	   for good, and Connect is sent again in that version. */
	if (status == CONMON_LOCAL_STATUS_INVALID_SIZE && client->config.protocol_version >= CONMON_LOCAL_VERSION_1400 &&
		head.version < CONMON_LOCAL_VERSION_1400)
	{
		/* The server is older: ask again in its version, same callback. */
		conmon_response_callback callback = local->pending.callback;
		client->config.protocol_version = head.version;
		/* The pending request is cleared by hand so that ccl_send_connection_request does not
		   refuse the resend with INVALIDSTATE. The callback is carried over. */
		local->pending.in_use = 0;
		local->pending.seqnum = 0;
		local->pending.opcode = 0;
		result = ccl_send_connect(local, head.version, callback);
		if (!result)
		{
			*restarted = true;
			return AUD_SUCCESS;
		}
	}
	else if (status == CONMON_LOCAL_STATUS_RESPONSE)
	{
		conmon_local_connect_response response;
		if (conmon_local_read_connect_response(msg, length, &response) == AUD_SUCCESS)
		{
			conmon_client_set_ipc_connect_response_data(client, &response);
			connected = true;
		}
		else
			result = AUD_ERR_INVALIDDATA;
	}

	/* Any other status, or a fallback whose resend failed, leaves connected false. The link is
	   then torn down below, and the result is SUCCESS or the resend's error. */
	ccl_clear_pending(local);
	if (connected)
	{
		if (local->state != CONMON_CONNECTION_CONNECTED)
			ccl_to_state(local, CONMON_CONNECTION_CONNECTED, op, "auto-connection completed", true);
	}
	else if (local->state != CONMON_CONNECTION_RECONNECT_PENDING)
	{
		/* A refused connection leaves nothing open: the retry in 5 s opens a
		 * fresh socket. */
		ccl_close_socket(local);
		/* The client's link data are reset before the state change notifies, and open requests end
		   afterwards with CONNABORTED. */
		conmon_client_connection_lost(client);
		ccl_to_state(local, CONMON_CONNECTION_RECONNECT_PENDING, op, "auto-connection failed", true);
		conmon_client_request_end_all(client, AUD_ERR_CONNABORTED);
	}
	return result;
}

/* Returns whether the error was handled by tearing the link down. In NO_CONNECTION or
   RECONNECT_PENDING it returns false, and the caller deals with the error. */
bool conmon_client_local_on_socket_error(conmon_client_local *local, aud_error error)
{
	switch (local->state)
	{
	case CONMON_CONNECTION_CONNECTING:
		/* The log names CONNREFUSED whatever error was passed in. */
		aud_log(local->logger, AUD_LOG_INFO,
			"%s: Got a CONNREFUSED while waiting for a connect response, aborting connect\n", __func__);
		conmon_client_local_disconnect_inner(local, false, error, true);
		return true;
	case CONMON_CONNECTION_CONNECTED:
		ccl_clear_pending(local);
		conmon_client_local_disconnect_inner(local, false, error, true);
		return true;
	default: return false;
	}
}

/* Only a connected link is torn down. Disconnect is still sent, because the socket is taken to be
   usable. */
void conmon_client_local_on_keepalive_refused(conmon_client_local *local, aud_error error)
{
	if (local->state == CONMON_CONNECTION_CONNECTED)
		conmon_client_local_disconnect_inner(local, true, error, true);
}

/* --- keepalive and timers --- */

static void conmon_client_local_send_keepalive(conmon_client_local *local)
{
	conmon_client *client = local->client;
	size_t length = 0;
	/* The keepalive is a head-only request with the NULL opcode, built in the shared send_buf and
	   tracked without a callback. */
	aud_error err = conmon_local_build_head_only(client->send_buf, sizeof client->send_buf,
		client->config.protocol_version, 0, CONMON_LOCAL_OPCODE_NULL, CONMON_LOCAL_STATUS_REQUEST, &length);
	if (!err)
	{
		/* An unanswered earlier keepalive is forgotten: only the newest counts. */
		if (local->pending.in_use)
			ccl_clear_pending(local);
		err = ccl_send_connection_request(local, NULL, client->send_buf, length);
	}
	if (err)
		aud_log(local->logger, AUD_LOG_ERROR, "%s: error sending keepalive message: %s\n", __func__,
			conmon_client_error_text(client, err));
}

static void ccl_handle_send_keepalive(aud_cause cause, aud_timer *timer)
{
	conmon_client_local *local = aud_timer_get_context(timer);
	/* The timer may report causes other than firing; for those nothing is sent. */
	if (cause != AUD_CAUSE_FIRED)
	{
		aud_log(local->logger, AUD_LOG_DEBUG, "%s: finished (cause != FIRED)\n", __func__);
		return;
	}
	/* A firing that comes outside CONNECTED sends nothing. */
	if (local->state != CONMON_CONNECTION_CONNECTED)
	{
		aud_log(local->logger, AUD_LOG_DEBUG, "%s: finished (not connected)\n", __func__);
		return;
	}
	aud_log(local->logger, AUD_LOG_DEBUG, "%s: sending keepalive\n", __func__);
	conmon_client_local_send_keepalive(local);
}

static void conmon_client_local_process_connection_timeout(conmon_client_local *local)
{
	/* When CONNECTING or CONNECTED times out, no answer came within the period, so the link is
	   closed with TIMEDOUT and a Disconnect. When RECONNECT_PENDING times out, it is time to
	   retry. */
	switch (local->state)
	{
	case CONMON_CONNECTION_CONNECTING:
	case CONMON_CONNECTION_CONNECTED: conmon_client_local_disconnect_inner(local, true, AUD_ERR_TIMEDOUT, true); break;
	case CONMON_CONNECTION_RECONNECT_PENDING:
		/* A failure leaves the state and the recurring 5 s timer as they are. */
		conmon_client_local_connect_inner(local, NULL, true);
		break;
	default:
		aud_log(local->logger, AUD_LOG_WARNING, "%s: Ignoring event in unexpected state %s\n", __func__,
			conmon_connection_state_name(local->state));
		break;
	}
}

static void ccl_handle_connection_timeout(aud_cause cause, aud_timer *timer)
{
	conmon_client_local *local = aud_timer_get_context(timer);
	if (cause != AUD_CAUSE_FIRED)
	{
		aud_log(local->logger, AUD_LOG_INFO, "%s: finished (cause != FIRED)\n", __func__);
		return;
	}
	aud_log(local->logger, AUD_LOG_INFO, "%s: connection timed out\n", __func__);
	conmon_client_local_process_connection_timeout(local);
}

static void ccl_handle_socket_event(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	conmon_client_local *local = context;
	if (cause != AUD_CAUSE_FIRED || !local)
		return;
	if (kind != AUD_SOCKET_KIND_READ)
	{
		aud_log(local->logger, AUD_LOG_ERROR, "%s: unhandled event type %u for socket %d\n", __func__,
			(unsigned int)kind, (int)sock);
		return;
	}
	/* Drain what is queued (bounded), one datagram at a time, while the
	 * socket stays the one this event was for. */
	conmon_client *client = local->client;
	/* While the drain runs, the connection timeout is rearmed once after the loop if rearm_pending
	   was raised during it, rather than once for each datagram. */
	client->rearm_deferred = true;
	/* The loop is capped at CONMON_CLIENT_LOCAL_READS_PER_EVENT reads, so one busy socket cannot
	   hold the event loop. It also stops when handling a datagram closes or replaces the socket. */
	for (unsigned int i = 0; i < CONMON_CLIENT_LOCAL_READS_PER_EVENT && local->sock == sock; i++)
	{
		bool more = false;
		conmon_client_process_sockets_inner(client, &more);
		if (!more)
			break;
	}
	client->rearm_deferred = false;
	if (client->rearm_pending)
	{
		client->rearm_pending = false;
		/* A single rearm covers the whole batch that was read. */
		conmon_client_local_update_connection_timeout(local);
	}
}
