/* The ConMon client: the application's handle on the control-and-monitoring
 * world of the media network.
 *
 * The client talks to the ConMon server that runs on the same computer over
 * one UDP link (conmon_client_local.h), keeps what the server told it about
 * this computer, matches responses to outstanding requests, dispatches events
 * to the installed callbacks and monitoring handlers, and reports when it
 * becomes ready to talk to the local device and to remote devices. The
 * requests the application makes (monitoring registration, subscriptions,
 * control messages) are in conmon_client_control.h.
 *
 * Everything runs on the thread that drives the environment's event loop;
 * every callback is made from inside aud_sockets_process. A callback may call
 * the client again. */
#ifndef CONMON_CLIENT_H
#define CONMON_CLIENT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_socket.h"
#include "aud/medianet_env.h"
#include "aud/medianet_registry.h"
#include "conmon/messages/conmon_instance_id.h"
#include "conmon/messages/conmon_message_head.h"
#include "conmon/messages/conmon_subscription.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conmon_client conmon_client;
typedef struct conmon_client_config conmon_client_config;
typedef struct conmon_request conmon_request;
typedef struct conmon_client_event conmon_client_event;

/* States of the link to the local server. */
typedef enum conmon_connection_state
{
	CONMON_CONNECTION_NO_CONNECTION = 0,
	CONMON_CONNECTION_CONNECTING = 1,
	CONMON_CONNECTION_CONNECTED = 2,
	CONMON_CONNECTION_RECONNECT_PENDING = 3
} conmon_connection_state;

/* Flags of a conmon_client_event. */
#define CONMON_CLIENT_EVENT_DOMAIN_CHANGING 0x01u
#define CONMON_CLIENT_EVENT_DOMAIN_CHANGED 0x02u
#define CONMON_CLIENT_EVENT_DDM_CONNECTION_CHANGED 0x04u
#define CONMON_CLIENT_EVENT_LOCAL_CONNECTION_CHANGED 0x08u
#define CONMON_CLIENT_EVENT_LOCAL_READY_CHANGED 0x10u
#define CONMON_CLIENT_EVENT_REMOTE_READY_CHANGED 0x20u
#define CONMON_CLIENT_EVENT_MAX_BODY_SIZE_CHANGED 0x40u

/* Modes: how the client reaches remote devices. */
#define CONMON_CLIENT_MODE_UNDETERMINED 0u
#define CONMON_CLIENT_MODE_ADHOC 1u
#define CONMON_CLIENT_MODE_MANAGED 2u

/* Largest ConMon body through the local server, and through a domain manager. */
#define CONMON_CLIENT_MAX_BODY_SIZE_ADHOC 1448u
#define CONMON_CLIENT_MAX_BODY_SIZE_MANAGED 1320u

/* Defaults of a new configuration. */
#define CONMON_CLIENT_DEFAULT_SERVER_PORT 8900
#define CONMON_CLIENT_DEFAULT_CHANNEL_FLAGS 0x15Du /* control, status, broadcast, local, keepalive, monitoring */

/* Outstanding local requests and receive-subscription records. All the
 * request slots are the application's: the link's own Connect and keepalive
 * requests are tracked apart and never take one. */
#define CONMON_CLIENT_NUM_REQUESTS 10u
#define CONMON_CLIENT_NUM_RX_SUBSCRIPTIONS 96u

/* Abandoned requests whose late response is still recognised (the newest). */
#define CONMON_CLIENT_NUM_ABANDONED 64u

/* Result of a request: request_id is the id the request was given (valid
 * until this call returns), result the response's status as an aud_error.
 * When the link to the server is lost before the response came, the result
 * is CONNABORTED. */
typedef void (*conmon_response_callback)(conmon_client *client, const conmon_request *request_id, aud_error result);

/* A response to a request the application had abandoned
 * (conmon_client_abandon_request). opcode is the request's local opcode
 * (0x0400 for a control message), device_name the device it was for ("" when
 * it named none), result the response's status as an aud_error. */
typedef void (*conmon_late_response_callback)(
	conmon_client *client, uint16_t opcode, const char *device_name, aud_error result);

/* A ConMon message of a registered channel type. head is decoded; body points
 * at body_length bytes (the body the head announces, never beyond the
 * datagram). Control-channel messages (type 0) arrive here too. */
typedef void (*conmon_monitoring_handler)(conmon_client *client, uint16_t channel_type, uint16_t source,
	const conmon_message_head *head, const uint8_t *body, size_t body_length);

typedef void (*conmon_client_event_callback)(const conmon_client_event *event);

/* Connection state, networks, device name and DNS domain name changes. */
typedef void (*conmon_client_callback)(conmon_client *client);

/* count records of the receive-subscription table that a Subscribe response
 * or a Subscriptions Changed event added or changed. */
typedef void (*conmon_client_subscriptions_changed_callback)(
	conmon_client *client, unsigned int count, const conmon_subscription *const *subscriptions);

/* --- configuration --- */

/* A configuration with the defaults: the client name (at most 31 characters),
 * server 127.0.0.1 port 8900, version 0x1503, channel flags 0x15D. NULL when
 * out of memory. The client copies it at creation; the caller frees it. */
conmon_client_config *conmon_client_config_new(const char *client_name);
void conmon_client_config_delete(conmon_client_config *config);

/* The server's address (an empty address means 127.0.0.1; port 0 means 8900). */
aud_error conmon_client_config_set_server_address(conmon_client_config *config, const aud_sockaddr *address);
/* Sets only the port of the server address (host order). */
aud_error conmon_client_config_set_server_port(conmon_client_config *config, uint16_t port);
aud_error conmon_client_config_set_protocol_version(conmon_client_config *config, uint16_t version);
/* Channel types (bit n = type n) the client may register for and subscribe
 * to. Only bits 0..8 count; bits 1, 5 and 7 (channels that need sockets of
 * their own) make conmon_client_new fail with NOTSUPPORTED. */
aud_error conmon_client_config_set_channel_flags(conmon_client_config *config, uint32_t flags);

const char *conmon_client_config_get_client_name(const conmon_client_config *config);
const aud_sockaddr *conmon_client_config_get_server_address(const conmon_client_config *config);
uint16_t conmon_client_config_get_protocol_version(const conmon_client_config *config);
uint32_t conmon_client_config_get_channel_flags(const conmon_client_config *config);

/* --- construction --- */

/* Creates a client on env with a copy of config. INVALIDPARAMETER without env,
 * config or out; INVALIDDATA when env has no private environment or registry,
 * or the registry's mode is not 1 or 2; NOTSUPPORTED for channel flags 1, 5
 * or 7; NOMEMORY. Nothing is returned on error. */
aud_error conmon_client_new(medianet_env *env, const conmon_client_config *config, conmon_client **out);

/* Sends Disconnect if connected, closes the link and frees everything.
 * INVALIDPARAMETER for NULL. */
aud_error conmon_client_delete(conmon_client *client);

/* Starts connecting to the server; the client reconnects by itself from then
 * on. Calling it again changes nothing. INVALIDPARAMETER for NULL. */
aud_error conmon_client_auto_connect(conmon_client *client);

/* --- settings --- */

aud_error conmon_client_set_context(conmon_client *client, void *context);
void *conmon_client_get_context(const conmon_client *client);
aud_error conmon_client_set_event_callback(conmon_client *client, conmon_client_event_callback callback);
aud_error conmon_client_set_connection_state_callback(conmon_client *client, conmon_client_callback callback);
aud_error conmon_client_set_networks_changed_callback(conmon_client *client, conmon_client_callback callback);
aud_error conmon_client_set_medianet_device_name_changed_callback(
	conmon_client *client, conmon_client_callback callback);
aud_error conmon_client_set_dns_domain_name_changed_callback(conmon_client *client, conmon_client_callback callback);
aud_error conmon_client_set_subscriptions_changed_callback(
	conmon_client *client, conmon_client_subscriptions_changed_callback callback);
aud_error conmon_client_set_late_response_callback(conmon_client *client, conmon_late_response_callback callback);

/* --- queries --- */

/* NO_CONNECTION for NULL. */
conmon_connection_state conmon_client_get_connection_state(const conmon_client *client);
/* Name of a connection state ("CONNECTED", ...; "???" outside the enum). */
const char *conmon_connection_state_name(int state);

bool conmon_client_is_local_ready(const conmon_client *client);
bool conmon_client_is_remote_ready(const conmon_client *client);

/* What the server reported; NULL unless the connection is CONNECTED. */
const char *conmon_client_get_medianet_device_name(const conmon_client *client);
const char *conmon_client_get_dns_domain_name(const conmon_client *client);
const conmon_instance_id *conmon_client_get_instance_id(const conmon_client *client);

/* The domain identity the environment's registry reports (all ones: no
 * domain, the client works ad hoc). */
aud_error conmon_client_get_domain_id(const conmon_client *client, medianet_domain_id *out);

/* Mode (CONMON_CLIENT_MODE_*) and the largest body a control message may have. */
uint32_t conmon_client_get_mode(const conmon_client *client);
uint16_t conmon_client_get_max_body_size(const conmon_client *client);

/* The receive-subscription record with this channel type and name, or NULL. */
const conmon_subscription *conmon_client_get_rx_subscription(
	const conmon_client *client, uint16_t channel_type, const char *device_name);

/* The device name that belongs to an instance id: this computer's own device
 * name for the client's own id; otherwise the first receive subscription
 * with the same device id; otherwise, while a Named Channel Message from that
 * instance is being delivered, its sender's name; otherwise NULL. */
const char *conmon_client_get_device_name_for_instance(const conmon_client *client, const conmon_instance_id *id);

conmon_client *conmon_client_event_get_client(const conmon_client_event *event);
uint32_t conmon_client_event_get_flags(const conmon_client_event *event);

#ifdef __cplusplus
}
#endif

#endif
