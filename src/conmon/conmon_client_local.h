/* The local connection: the one UDP link of a ConMon client to the ConMon
 * server on the same computer.
 *
 * It connects, keeps the link alive with keepalives, notices when the server
 * goes silent or away, reconnects on its own every 5 seconds, and gives every
 * request its sequence number. States: NO_CONNECTION, CONNECTING, CONNECTED,
 * RECONNECT_PENDING. The connection timer runs 2 s while connecting, 10 s
 * while connected and 5 s while a reconnection is pending; every valid
 * message from the server re-arms it. The keepalive timer (3 s) is re-armed
 * by every answered tracked request, so keepalives go out only on a link
 * without answers: a busy link whose requests go unanswered still sends
 * them, and the server's answers to them keep the link. */
#ifndef CONMON_CLIENT_LOCAL_H
#define CONMON_CLIENT_LOCAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/conmon_client_private.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds of the connection and keepalive timers. */
#define CONMON_CLIENT_LOCAL_CONNECTING_TIMEOUT 2
#define CONMON_CLIENT_LOCAL_CONNECTED_TIMEOUT 10
#define CONMON_CLIENT_LOCAL_RECONNECT_INTERVAL 5
#define CONMON_CLIENT_LOCAL_KEEPALIVE_INTERVAL 3

/* The socket handler drains at most this many datagrams per readiness. */
#define CONMON_CLIENT_LOCAL_READS_PER_EVENT 64

aud_error conmon_client_local_new(conmon_client *client, conmon_client_local **out);

/* Frees the timers and the object; the link must have been closed by
 * conmon_client_local_disconnect first. */
void conmon_client_local_delete(conmon_client_local *local);

/* Turns auto-connect on and starts connecting (a failed first attempt becomes
 * a retry in 5 s and is not reported). Success when auto-connect is on
 * afterwards; INVALIDSTATE when it was off and the state is not
 * NO_CONNECTION. */
aud_error conmon_client_local_auto_connect(conmon_client_local *local);

/* Closes the link for good: sends Disconnect, closes the socket, stops the
 * timers, turns auto-connect off. */
aud_error conmon_client_local_disconnect(conmon_client_local *local);

conmon_connection_state conmon_client_local_get_state(const conmon_client_local *local);

/* The outstanding Connect or keepalive request (in_use tells whether there is
 * one); the dispatcher matches responses against it. */
conmon_request *conmon_client_local_get_pending_request(conmon_client_local *local);

/* Sends a request the client built in msg (length bytes). With a callback or
 * an out_request_id it is tracked in a request slot (NOBUFS when all are
 * busy), which keeps device_name (may be NULL) for a late response's line;
 * with neither it is sent once (with the no-response flag when the server
 * allows it). NOTCONN while there is no link. */
aud_error conmon_client_local_send_request(conmon_client_local *local, conmon_response_callback callback,
	const conmon_request **out_request_id, const char *device_name, uint8_t *msg, size_t length);

/* Reads one datagram into buf (*size in: room, out: bytes). With the socket
 * closed: success with *size 0. */
aud_error conmon_client_local_receive(conmon_client_local *local, void *buf, size_t *size);

/* A response to the pending Connect request. *restarted is set when a new
 * Connect in the server's older version is under way. */
aud_error conmon_client_local_on_connect_response(
	conmon_client_local *local, const uint8_t *msg, size_t length, conmon_request *request, bool *restarted);

/* The server answered a keepalive with an error status: it no longer knows
 * this client. While CONNECTED the link is dropped (with Disconnect) and a
 * reconnection follows in 5 s. */
void conmon_client_local_on_keepalive_refused(conmon_client_local *local, aud_error error);

/* CONNREFUSED or CONNRESET on read; true when the connection handled it. */
bool conmon_client_local_on_socket_error(conmon_client_local *local, aud_error error);

/* (Re)arm the two timers from their current intervals. */
void conmon_client_local_update_connection_timeout(conmon_client_local *local);
void conmon_client_local_update_keepalive_send_time(conmon_client_local *local);

/* The socket (AUD_SOCKET_INVALID while closed); for tests and benchmarks. */
aud_socket conmon_client_local_get_socket(const conmon_client_local *local);

#ifdef __cplusplus
}
#endif

#endif
