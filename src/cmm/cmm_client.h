/* The client of the local ConMon manager: reads this computer's media-network
 * interface configuration and system state from the manager and sends new
 * configurations, over a DGCP2 transport on 127.0.0.1 (port 8850 unless set).
 *
 * The application's sequence: cmm_client_new, cmm_client_set_server_port,
 * cmm_client_init, context and callback, cmm_client_connect; then it polls
 * the event loop until the state is CONNECTED and both the options list and
 * the system state are available. To change interfaces it fills the request
 * list, calls cmm_client_set_system_config and polls until no request is
 * pending and the system state has no pending configuration.
 *
 * The client never reconnects by itself. Runs on the event-loop thread; the
 * records returned by the getters live inside the client and may change (or
 * become unavailable) at each poll. */
#ifndef CMM_CLIENT_H
#define CMM_CLIENT_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/medianet_env.h"
#include "cmm/cmm_config_request.h"
#include "cmm/cmm_interface_list.h"
#include "cmm/cmm_messages.h"
#include "cmm/cmm_system_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmm_client cmm_client;

typedef enum cmm_client_connection_state
{
	CMM_CLIENT_STATE_INITIALISED = 0,
	CMM_CLIENT_STATE_CONNECTING = 1,
	CMM_CLIENT_STATE_CONNECTED = 2
} cmm_client_connection_state;

/* Event flags, in the order the client collects them. */
enum
{
	CMM_CLIENT_EVENT_REQUEST_COMPLETED = 0x01,
	CMM_CLIENT_EVENT_CONNECTION_STATE_CHANGED = 0x02,
	CMM_CLIENT_EVENT_PROCESS_FLAG_CHANGED = 0x04,
	CMM_CLIENT_EVENT_OPTIONS_CHANGED = 0x08,
	CMM_CLIENT_EVENT_SYSTEM_STATE_CHANGED = 0x10
};

typedef struct cmm_client_event
{
	uint32_t flags;
	aud_error result; /* how the request completed (with flag 0x01) */
} cmm_client_event;

typedef void (*cmm_client_event_callback)(cmm_client *client, const cmm_client_event *event);

/* A client attached to env's component registry, with its transport on env's
 * event loop. None without env, its aud_env or registry, or out of memory. */
cmm_client *cmm_client_new(medianet_env *env);

/* Frees the transport, detaches from the registry and frees the client
 * (call cmm_client_close first to close the socket). None accepted. */
void cmm_client_delete(cmm_client *client);

/* The manager's UDP port; 0 means CMM_DEFAULT_PORT. */
aud_error cmm_client_set_server_port(cmm_client *client, uint16_t port);

/* Opens a non-blocking UDP socket connected to 127.0.0.1 on the port, hands
 * it to the transport (connection-oriented, identifier zero, the socket's
 * local port) and starts keepalives (version 0x1001, every 10 s, receive
 * timeout 31 s). name (at most 63 characters are kept) goes into the connect
 * request with this process's id. INVALIDSTATE when already initialised. */
aud_error cmm_client_init(cmm_client *client, const char *name);

aud_error cmm_client_set_context(cmm_client *client, void *context);
void *cmm_client_get_context(const cmm_client *client);
aud_error cmm_client_set_event_callback(cmm_client *client, cmm_client_event_callback callback);

/* Sends the connect request. INVALIDSTATE while a request is outstanding,
 * NOBUFS when the transport's slot is busy, else the send's error. */
aud_error cmm_client_connect(cmm_client *client);

/* Nothing while INITIALISED. Otherwise drops the outstanding request and
 * sends a disconnect; the client returns to INITIALISED. */
aud_error cmm_client_disconnect(cmm_client *client);

/* Closes the transport and the socket and forgets the outstanding request;
 * the state becomes INITIALISED without an event. */
aud_error cmm_client_close(cmm_client *client);

/* INITIALISED without a client. */
cmm_client_connection_state cmm_client_get_connection_state(const cmm_client *client);

/* The version from the connect response, or none before it. */
const cmm_server_version *cmm_client_get_server_version(const cmm_client *client);

/* The options list, or none until the manager has sent it. */
const cmm_interface_list *cmm_client_get_options(const cmm_client *client);

/* The system state, or none until the manager has sent it. */
const cmm_system_state *cmm_client_get_system_state(const cmm_client *client);

/* This process's flag as last seen in the system state's processes. */
bool cmm_client_get_process_flag(const cmm_client *client);

/* True while a request is outstanding. */
bool cmm_client_request_pending(const cmm_client *client);

/* The client's own request list (up to 2 entries). */
cmm_request_list *cmm_client_get_request_list(cmm_client *client);

/* Sends a SET_CONFIG with the request. INVALIDPARAMETER without either
 * argument, INVALIDSTATE while a request is outstanding; NOBUFS, MSGSIZE or
 * the send's error otherwise. The response completes the request (event flag
 * 0x01 with the manager's status as an aud_error) and its body replaces the
 * system state. */
aud_error cmm_client_set_system_config(cmm_client *client, const cmm_config_request *request);

#ifdef __cplusplus
}
#endif

#endif
