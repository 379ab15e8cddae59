/* Inside of the ConMon client, shared by the files of this folder only: the
 * client record, the configuration record and the request slot, and the core
 * operations that the local connection, the dispatcher and the request
 * senders call. */
#ifndef CONMON_CLIENT_PRIVATE_H
#define CONMON_CLIENT_PRIVATE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_env.h"
#include "aud/aud_interface.h"
#include "aud/medianet_registry.h"
#include "conmon/conmon_client.h"
#include "conmon/messages/conmon_channel_type.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_networks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conmon_client_local conmon_client_local;
typedef struct conmon_client_adhoc conmon_client_adhoc;
typedef struct conmon_subscription_table conmon_subscription_table;

/* Only these channel-flag bits mean anything: one per channel type. */
#define CONMON_CLIENT_CHANNEL_FLAGS_MASK 0x1FFu
/* Channels that would need sockets of their own (metering, serial,
 * vendor_broadcast); this client has none. */
#define CONMON_CLIENT_SOCKET_CHANNEL_FLAGS 0xA2u

#define CONMON_CLIENT_NUM_SOURCES 2u

struct conmon_client_config
{
	char client_name[CONMON_NAME_SIZE];
	aud_sockaddr server_address;
	uint16_t protocol_version;
	uint32_t channel_flags;
};

/* Where a request travels. */
#define CONMON_REQUEST_KIND_DOMAIN 0u
#define CONMON_REQUEST_KIND_LOCAL 1u

struct conmon_request
{
	uint32_t in_use;
	uint32_t kind;
	uint16_t seqnum;
	uint16_t opcode;
	uint16_t domain_seqnum;
	conmon_response_callback callback;
	void *spare;
	/* The device the request is for ("" for none or this computer's own),
	 * kept for the line an abandoned request's late response gets. */
	char device_name[CONMON_NAME_SIZE];
};

/* A request the application stopped waiting for: enough to recognise its
 * response (the seqnum) and to say what it was. */
typedef struct conmon_abandoned_request
{
	bool in_use;
	uint16_t seqnum;
	uint16_t opcode;
	char device_name[CONMON_NAME_SIZE];
} conmon_abandoned_request;

struct conmon_client_event
{
	conmon_client *client;
	uint32_t flags;
};

/* What is known about a control-channel message while it is delivered. */
typedef struct conmon_control_delivery
{
	uint32_t through_local_server;
	uint8_t domain_condition;
} conmon_control_delivery;

struct conmon_client
{
	medianet_env *menv;
	aud_env *env;
	aud_logger *logger;
	aud_event_loop *loop;
	char errbuf[AUD_ERROR_MESSAGE_SIZE];

	conmon_client_config config;

	/* The environment's registry: it tells the domain the client works in
	 * (always none here, so the client works ad hoc). */
	medianet_registry *registry;

	conmon_client_local *local;
	conmon_client_adhoc *adhoc;

	/* From the Connect response and later events. */
	uint16_t server_flags;
	uint32_t additional[2];
	char device_name[CONMON_NAME_SIZE];
	char dns_domain_name[CONMON_DNS_DOMAIN_NAME_SIZE];
	conmon_instance_id instance_id;
	conmon_networks networks;
	aud_interface interfaces[CONMON_MAX_NETWORKS];

	uint32_t mode;
	uint16_t max_body_size;

	bool in_event_dispatch;
	/* While the socket handler drains the socket, the re-arming of the
	 * connection timer that each valid message asks for is done once, after
	 * the last datagram of the pass (the time of the pass is the same). */
	bool rearm_deferred;
	bool rearm_pending;
	/* The Named Channel Message being delivered (NULLs otherwise). */
	const char *named_sender;
	const conmon_message_head *named_head;

	conmon_request *requests; /* CONMON_CLIENT_NUM_REQUESTS slots, made before the first connection */
	unsigned int num_requests;
	unsigned int requests_in_use;
	unsigned int request_start;
	/* The last CONMON_CLIENT_NUM_ABANDONED abandoned requests, oldest
	 * overwritten first. */
	conmon_abandoned_request abandoned[CONMON_CLIENT_NUM_ABANDONED];
	unsigned int abandoned_next;

	bool local_ready;
	bool remote_ready;

	conmon_subscription_table *rx_subscriptions;
	bool global_subscription[CONMON_NUM_CHANNEL_TYPES];
	conmon_monitoring_handler handlers[CONMON_NUM_CHANNEL_TYPES][CONMON_CLIENT_NUM_SOURCES];
	const conmon_control_delivery *control_delivery;

	void *context;
	conmon_client_event_callback event_callback;
	conmon_client_callback connection_state_callback;
	conmon_client_callback networks_changed_callback;
	conmon_client_callback device_name_changed_callback;
	conmon_client_callback dns_domain_name_changed_callback;
	conmon_client_subscriptions_changed_callback subscriptions_changed_callback;
	conmon_late_response_callback late_response_callback;

	uint8_t send_buf[CONMON_LOCAL_MESSAGE_MAX];
	uint8_t recv_buf[CONMON_LOCAL_MESSAGE_MAX];
};

/* Text of an error in the client's buffer, for log lines. */
const char *conmon_client_error_text(conmon_client *client, aud_error error);

/* Mode tests on the registry's domain identity. */
bool conmon_client_is_adhoc(const conmon_client *client);
bool conmon_client_is_undetermined(const conmon_client *client);
bool conmon_client_is_managed(const conmon_client *client);

/* Before every connection attempt: request slots, server address. */
aud_error conmon_client_pre_connect(conmon_client *client);

/* Stores a read Connect response. */
struct conmon_local_connect_response;
void conmon_client_set_ipc_connect_response_data(
	conmon_client *client, const struct conmon_local_connect_response *response);

/* Copies the host interface record of each stored network; NOTFOUND for an
 * index the host does not have. */
aud_error conmon_client_init_interfaces(conmon_client *client);

/* The link closed: local handlers and device data are reset (the local
 * connection ends the outstanding requests once its new state is set). */
void conmon_client_connection_lost(conmon_client *client);

/* The link's state changed: connection-state callback, then the event
 * callback with 0x08 and the readiness changes. */
void conmon_client_notify(conmon_client *client);

/* Drops the remote handlers of channel types 1..8, the global-subscription
 * flags and the receive-subscription table. */
void conmon_client_drop_remote(conmon_client *client);

#ifdef __cplusplus
}
#endif

#endif
