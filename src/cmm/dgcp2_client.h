/* The client side of the DGCP2 request transport.
 *
 * One transport talks to one server over a connected, non-blocking UDP
 * socket owned by its user. It has one request slot (a message buffer that
 * is free or in use), a 16-bit sequence counter shared by every message it
 * sends (keepalives included), a connection state when connection-oriented,
 * and optional keepalives: a recurring send timer and a one-shot receive
 * timer that declares the server gone when nothing proves it alive for the
 * receive timeout. Received datagrams are read by dgcp2_client_process, run
 * by the event loop when the socket is readable; responses and server events
 * are reported to the owner's event callback.
 *
 * Everything runs on the event-loop thread. The owner may send, release,
 * close from inside its callback, but must not delete the transport there. */
#ifndef DGCP2_CLIENT_H
#define DGCP2_CLIENT_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_env.h"
#include "aud/aud_error.h"
#include "aud/aud_socket.h"
#include "aud/aud_time.h"
#include "cmm/dgcp2_header.h"
#include "cmm/dgcp2_message.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dgcp2_client dgcp2_client;

/* The request slot. Its message is set up with dgcp2_message_init, filled
 * with the body writers and sent with dgcp2_client_send_request. */
typedef struct dgcp2_request dgcp2_request;

typedef enum dgcp2_client_state
{
	DGCP2_CLIENT_STATE_DISCONNECTED = 0,
	DGCP2_CLIENT_STATE_CONNECTING = 1,
	DGCP2_CLIENT_STATE_CONNECTED = 2
} dgcp2_client_state;

/* Event flags. */
enum
{
	DGCP2_EVENT_STATE_CHANGED = 0x1,   /* connection state changed */
	DGCP2_EVENT_CONNECTION_LOST = 0x2, /* the server fell silent */
	DGCP2_EVENT_RESPONSE = 0x4,        /* response to the request slot */
	DGCP2_EVENT_SERVER_EVENT = 0x8     /* event message from the server */
};

typedef struct dgcp2_client_event
{
	uint32_t flags;
	dgcp2_request *request;       /* the slot concerned, or none */
	const dgcp2_message *message; /* the received message, or none; valid during the call */
	aud_error error;              /* 0 if none */
} dgcp2_client_event;

typedef void (*dgcp2_client_event_callback)(dgcp2_client *client, const dgcp2_client_event *event);

/* Client identifier and port written into every header. */
typedef struct dgcp2_client_id
{
	uint8_t id[DGCP2_CLIENT_ID_SIZE];
	uint16_t port;
} dgcp2_client_id;

/* A transport on env. With use_event_loop it registers its socket and timers
 * with env's event loop (none if env has no loop); without, the owner calls
 * dgcp2_client_process itself and keepalives are not available. None on
 * allocation failure. */
dgcp2_client *dgcp2_client_new(aud_env *env, bool use_event_loop);

/* Closes (see dgcp2_client_close) and frees the transport with its slot. */
void dgcp2_client_delete(dgcp2_client *client);

/* Takes sock (connected, non-blocking). Without id the port is the socket's
 * local port and the identifier is zero. INVALIDPARAMETER for an invalid
 * socket; INVALIDSTATE when a socket is already held. */
aud_error dgcp2_client_initialise(
	dgcp2_client *client, const dgcp2_client_id *id, aud_socket sock, bool connection_oriented);

/* Prepares the keepalive message (opcode 0) with this protocol version,
 * starts the recurring send timer (first expiry one interval from now) and
 * the one-shot receive timer. INVALIDPARAMETER without an argument, for a
 * version of 0 or a non-positive time; NOTSUPPORTED without the event loop. */
aud_error dgcp2_client_set_keepalives(
	dgcp2_client *client, uint16_t version, const aud_time *send_interval, const aud_time *receive_timeout);

/* The slot, marked in use (NOBUFS when it already is). Its message header
 * holds the client port and identifier. */
aud_error dgcp2_client_acquire_request(dgcp2_client *client, dgcp2_request **out);

/* Marks the slot free (none accepted). */
aud_error dgcp2_client_release_request(dgcp2_request *request);

/* The slot's message buffer (none without a slot). */
dgcp2_message *dgcp2_request_get_message(dgcp2_request *request);

/* Sends the message in the slot. A connection-oriented client allows only a
 * connect while disconnected, only a disconnect while connecting, and
 * anything but a connect while connected; otherwise the slot is released
 * and the result is INVALIDSTATE. A sent connect makes the state
 * "connecting"; a sent disconnect releases the slot and makes it
 * "disconnected". Other failures leave the slot to the owner. */
aud_error dgcp2_client_send_request(dgcp2_request *request);

/* Stamps the next sequence number into message and sends it. */
aud_error dgcp2_client_send_message(dgcp2_client *client, dgcp2_message *message);

/* Reads and handles every waiting datagram. */
aud_error dgcp2_client_process(dgcp2_client *client);

/* DISCONNECTED without a client. */
dgcp2_client_state dgcp2_client_get_state(const dgcp2_client *client);

aud_error dgcp2_client_set_context(dgcp2_client *client, void *context);
void *dgcp2_client_get_context(const dgcp2_client *client);
aud_error dgcp2_client_set_event_callback(dgcp2_client *client, dgcp2_client_event_callback callback);

/* Unregisters the socket handler, deletes both keepalive timers, forgets the
 * socket (the owner closes it), resets the sequence counter to 0 and the
 * state to disconnected (without an event). */
aud_error dgcp2_client_close(dgcp2_client *client);

#ifdef __cplusplus
}
#endif

#endif
