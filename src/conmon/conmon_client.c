/* The ConMon client core: creation, settings, server data, readiness and the
 * reactions to connection and domain changes. */
#include "conmon/conmon_client.h"

#include <stdlib.h>
#include <string.h>

#include "aud/aud_log.h"
#include "conmon/conmon_client_adhoc.h"
#include "conmon/conmon_client_local.h"
#include "conmon/conmon_client_private.h"
#include "conmon/conmon_client_request.h"
#include "conmon/conmon_client_subscription.h"
#include "conmon/messages/conmon_local_connect.h"

/* Passes the client's errbuf as the buffer. client is dereferenced without a check, so it must not
   be null. */
const char *conmon_client_error_text(conmon_client *client, aud_error error)
{
	return aud_error_get_message(error, client->errbuf);
}

/* --- mode and readiness --- */

static void ccc_domain_id(const conmon_client *client, medianet_domain_id *id)
{
	/* When the registry has no domain info, the identifier becomes all 0xFF, which
	   conmon_client_is_adhoc then reads as ad hoc. */
	medianet_domain_info info;
	if (medianet_registry_get_domain_info(client->registry, &info) == AUD_SUCCESS)
		*id = info.id;
	else
		memset(id->bytes, 0xFF, sizeof id->bytes);
}

/* True when every byte equals value. It is used to recognise the all-0xFF identifier and the
   all-zero identifier. */
static bool ccc_id_all(const medianet_domain_id *id, uint8_t value)
{
	for (size_t i = 0; i < sizeof id->bytes; i++)
		if (id->bytes[i] != value)
			return false;
	return true;
}

/* Ad hoc means an all-0xFF identifier, and that includes the case where the registry lookup
   failed. */
bool conmon_client_is_adhoc(const conmon_client *client)
{
	medianet_domain_id id;
	ccc_domain_id(client, &id);
	return ccc_id_all(&id, 0xFF);
}

bool conmon_client_is_undetermined(const conmon_client *client)
{
	medianet_domain_id id;
	ccc_domain_id(client, &id);
	return ccc_id_all(&id, 0x00);
}

/* Managed is any identifier that is neither all 0xFF nor all zero. Each call queries the registry
   twice. */
bool conmon_client_is_managed(const conmon_client *client)
{
	return !conmon_client_is_adhoc(client) && !conmon_client_is_undetermined(client);
}

/* Mode and max body size from the registry's domain, which stays the same
 * for the whole run (no domain manager ever changes it). */
static void ccc_set_mode(conmon_client *client)
{
	/* Starts from the ad hoc size and only the managed branch raises it, so an undetermined domain
	   also gets the ad hoc size. */
	uint16_t size = CONMON_CLIENT_MAX_BODY_SIZE_ADHOC;
	if (conmon_client_is_undetermined(client))
		client->mode = CONMON_CLIENT_MODE_UNDETERMINED;
	else if (conmon_client_is_adhoc(client))
		client->mode = CONMON_CLIENT_MODE_ADHOC;
	else
	{
		client->mode = CONMON_CLIENT_MODE_MANAGED;
		size = CONMON_CLIENT_MAX_BODY_SIZE_MANAGED;
	}
	client->max_body_size = size;
}

/* Recomputes both readiness flags; adds 0x10 / 0x20 to flags for changes. */
static void ccc_update_readiness(conmon_client *client, uint32_t *flags)
{
	/* Local readiness needs both a connected local server and a known mode. For example, connected
	   while undetermined still counts as not ready. */
	bool local_ready = conmon_client_local_get_state(client->local) == CONMON_CONNECTION_CONNECTED &&
		client->mode != CONMON_CLIENT_MODE_UNDETERMINED;
	/* Remote devices are reached through the local server while ad hoc; a
	 * managed domain would need a domain manager, which this system has
	 * none of. */
	bool remote_ready = client->mode == CONMON_CLIENT_MODE_ADHOC && local_ready;
	/* Each flag is raised by comparing the new value with the stored one before overwriting it, so
	   a call that changes nothing adds no flags. */
	if (local_ready != client->local_ready)
		*flags |= CONMON_CLIENT_EVENT_LOCAL_READY_CHANGED;
	if (remote_ready != client->remote_ready)
		*flags |= CONMON_CLIENT_EVENT_REMOTE_READY_CHANGED;
	client->local_ready = local_ready;
	client->remote_ready = remote_ready;
}

static void ccc_send_event(conmon_client *client, uint32_t flags)
{
	/* The event lives on this stack frame, so the callback must not keep its pointer after it
	   returns. */
	conmon_client_event event = {client, flags};
	if (client->event_callback)
		client->event_callback(&event);
}

/* The connection-state callback runs before readiness is recomputed, so it still sees the old
   ready flags. The event that follows carries LOCAL_CONNECTION_CHANGED together with any readiness
   changes, and its callback sees the new flags. */
void conmon_client_notify(conmon_client *client)
{
	if (client->connection_state_callback)
		client->connection_state_callback(client);
	uint32_t flags = CONMON_CLIENT_EVENT_LOCAL_CONNECTION_CHANGED;
	ccc_update_readiness(client, &flags);
	ccc_send_event(client, flags);
}

/* The loop starts at type 1, so the type 0 remote handler is kept, and local handlers are not
   touched. It also clears the global subscriptions and every rx subscription. */
void conmon_client_drop_remote(conmon_client *client)
{
	for (unsigned int type = 1; type < CONMON_NUM_CHANNEL_TYPES; type++)
		client->handlers[type][CONMON_SOURCE_REMOTE] = NULL;
	memset(client->global_subscription, 0, sizeof client->global_subscription);
	conmon_subscription_table_clear(client->rx_subscriptions);
}

/* --- construction --- */

aud_error conmon_client_new(medianet_env *env, const conmon_client_config *config, conmon_client **out)
{
	if (!env || !config || !out)
		return AUD_ERR_INVALIDPARAMETER;
	aud_env *private_env = medianet_env_get_aud_env(env);
	medianet_registry *registry = medianet_env_get_registry(env);
	if (!private_env || !registry)
		return AUD_ERR_INVALIDDATA;
	/* Only ad hoc and managed registries are accepted. These checks run before allocation, so
	   their failures need no cleanup. */
	uint32_t registry_mode = medianet_registry_get_mode(registry);
	if (registry_mode != MEDIANET_REGISTRY_MODE_ADHOC && registry_mode != MEDIANET_REGISTRY_MODE_MANAGED)
		return AUD_ERR_INVALIDDATA;
	if (config->channel_flags & CONMON_CLIENT_SOCKET_CHANNEL_FLAGS)
		return AUD_ERR_NOTSUPPORTED;

	/* calloc zeroes every field, so a partly built client holds null for each part not yet created
	   when conmon_client_delete tears it down. */
	conmon_client *client = calloc(1, sizeof *client);
	if (!client)
		return AUD_ERR_NOMEMORY;
	client->menv = env;
	client->env = private_env;
	client->registry = registry;
	client->logger = aud_env_get_logger(private_env);
	client->loop = aud_env_get_event_loop(private_env);
	client->config = *config;
	/* Forces a terminating nul even when the caller filled the whole name array. */
	client->config.client_name[CONMON_NAME_SIZE - 1] = '\0';
	client->config.channel_flags &= CONMON_CLIENT_CHANNEL_FLAGS_MASK;

	/* A missing event loop counts as invalid data. Each later step runs only while err is zero, so
	   the first failure stops the chain. */
	aud_error err = client->loop ? AUD_SUCCESS : AUD_ERR_INVALIDDATA;
	if (!err)
		err = conmon_client_local_new(client, &client->local);
	if (!err)
		err = conmon_client_adhoc_new(client, &client->adhoc);
	if (!err)
	{
		/* The mode is set once, after local and adhoc exist. The readiness flags stay false from
		   calloc until conmon_client_notify recomputes them. */
		ccc_set_mode(client);
		err = conmon_subscription_table_new(CONMON_CLIENT_NUM_RX_SUBSCRIPTIONS, &client->rx_subscriptions);
	}
	client->num_requests = CONMON_CLIENT_NUM_REQUESTS;
	if (err)
	{
		/* On any failure the partial client is freed and *out is left untouched. */
		conmon_client_delete(client);
		return err;
	}
	*out = client;
	return AUD_SUCCESS;
}

aud_error conmon_client_delete(conmon_client *client)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	/* Outstanding requests end with the client, without callbacks: the
	 * application is tearing down. */
	conmon_client_request_table_free(client);
	/* The local disconnect runs before any part is freed. It is skipped when creation failed
	   before local existed. */
	if (client->local)
		conmon_client_local_disconnect(client->local);
	conmon_subscription_table_delete(client->rx_subscriptions);
	conmon_client_adhoc_delete(client->adhoc);
	conmon_client_local_delete(client->local);
	free(client);
	return AUD_SUCCESS;
}

aud_error conmon_client_auto_connect(conmon_client *client)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	return conmon_client_local_auto_connect(client->local);
}

/* Sets up the request table first and then completes the server address. A resolve failure is
   logged and returned after the table has already been set up. */
aud_error conmon_client_pre_connect(conmon_client *client)
{
	aud_error err = conmon_client_request_table_init(client);
	if (err)
		return err;
	/* With no configured address, loopback port 8900 is used, and the port check below then leaves
	   8900 as it is. */
	if (!aud_sockaddr_is_set(&client->config.server_address))
	{
		err = aud_sockaddr_resolve(AF_INET, "127.0.0.1", "8900", &client->config.server_address);
		if (err)
		{
			aud_log(client->logger, AUD_LOG_ERROR, "%s: Unknown address %s port %s\n", __func__, "127.0.0.1", "8900");
			return err;
		}
	}
	/* An address configured with port 0 gets CONMON_CLIENT_DEFAULT_SERVER_PORT. */
	if (aud_sockaddr_get_port(&client->config.server_address) == 0)
		aud_sockaddr_set_port(&client->config.server_address, CONMON_CLIENT_DEFAULT_SERVER_PORT);
	return AUD_SUCCESS;
}

/* --- server data --- */

aud_error conmon_client_init_interfaces(conmon_client *client)
{
	/* interfaces[i] belongs to networks.networks[i]. An index of 0 leaves that entry zeroed, and
	   the first lookup failure returns with the later entries still zero. */
	memset(client->interfaces, 0, sizeof client->interfaces);
	/* The count reported by the server is capped at CONMON_MAX_NETWORKS, so a larger count never
	   writes past either array. */
	for (uint32_t i = 0; i < client->networks.count && i < CONMON_MAX_NETWORKS; i++)
	{
		uint32_t index = client->networks.networks[i].interface_index;
		if (index == 0)
			continue;
		aud_error err = aud_interface_find_by_index(index, &client->interfaces[i]);
		if (err)
			return err;
	}
	return AUD_SUCCESS;
}

void conmon_client_set_ipc_connect_response_data(
	conmon_client *client, const struct conmon_local_connect_response *response)
{
	/* Copies the server's data from the connect response. The names are copied at full size and
	   then forced to end in a nul, in case the response fills them completely. */
	client->server_flags = response->server_flags;
	client->additional[0] = response->additional[0];
	client->additional[1] = response->additional[1];
	memcpy(client->device_name, response->device_name, sizeof client->device_name);
	memcpy(client->dns_domain_name, response->dns_domain_name, sizeof client->dns_domain_name);
	client->device_name[CONMON_NAME_SIZE - 1] = '\0';
	client->dns_domain_name[CONMON_DNS_DOMAIN_NAME_SIZE - 1] = '\0';
	client->instance_id = response->instance_id;
	client->networks = response->networks;
	/* An interface lookup failure is only logged; the rest of the response data stays applied. */
	aud_error err = conmon_client_init_interfaces(client);
	if (err)
		aud_log(client->logger, AUD_LOG_WARNING, "%s: Error initialising interfaces: %s\n", __func__,
			conmon_client_error_text(client, err));
	/* The channel set owns no socket with the supported channel flags, so
	 * initialising and updating its sockets cannot fail here. */
}

void conmon_client_connection_lost(conmon_client *client)
{
	/* Remote state is dropped only in ad hoc mode, where remote devices are reached through the
	   local server. */
	if (conmon_client_is_adhoc(client))
		conmon_client_drop_remote(client);
	/* Clears every local handler, type 0 included, unlike the remote loop in
	   conmon_client_drop_remote. The DNS domain name is kept, but its getter returns NULL while
	   not connected. */
	for (unsigned int type = 0; type < CONMON_NUM_CHANNEL_TYPES; type++)
		client->handlers[type][CONMON_SOURCE_LOCAL] = NULL;
	memset(client->device_name, 0, sizeof client->device_name);
	memset(&client->networks, 0, sizeof client->networks);
	memset(&client->instance_id, 0, sizeof client->instance_id);
}

/* --- settings and queries --- */

#define CCC_SETTER(name, field, type)                 \
	aud_error name(conmon_client *client, type value) \
	{                                                 \
		if (!client)                                  \
			return AUD_ERR_INVALIDPARAMETER;          \
		client->field = value;                        \
		return AUD_SUCCESS;                           \
	}

/* Each setter stores the value exactly as given, so a null callback is accepted;
   conmon_client_notify and ccc_send_event skip null callbacks. Only a null client is refused. */
CCC_SETTER(conmon_client_set_context, context, void *)
CCC_SETTER(conmon_client_set_event_callback, event_callback, conmon_client_event_callback)
CCC_SETTER(conmon_client_set_connection_state_callback, connection_state_callback, conmon_client_callback)
CCC_SETTER(conmon_client_set_networks_changed_callback, networks_changed_callback, conmon_client_callback)
CCC_SETTER(
	conmon_client_set_medianet_device_name_changed_callback, device_name_changed_callback, conmon_client_callback)
CCC_SETTER(conmon_client_set_dns_domain_name_changed_callback, dns_domain_name_changed_callback, conmon_client_callback)
CCC_SETTER(conmon_client_set_subscriptions_changed_callback, subscriptions_changed_callback,
	conmon_client_subscriptions_changed_callback)
CCC_SETTER(conmon_client_set_late_response_callback, late_response_callback, conmon_late_response_callback)

void *conmon_client_get_context(const conmon_client *client)
{
	return client ? client->context : NULL;
}

conmon_connection_state conmon_client_get_connection_state(const conmon_client *client)
{
	/* Without a client this reports no connection, so ccc_connected is false and the name and
	   instance getters return NULL. */
	return client ? conmon_client_local_get_state(client->local) : CONMON_CONNECTION_NO_CONNECTION;
}

static bool ccc_connected(const conmon_client *client)
{
	return conmon_client_get_connection_state(client) == CONMON_CONNECTION_CONNECTED;
}

bool conmon_client_is_local_ready(const conmon_client *client)
{
	return client && client->local_ready;
}

bool conmon_client_is_remote_ready(const conmon_client *client)
{
	return client && client->remote_ready;
}

/* Gives NULL whenever not connected, even if the buffer still holds a name. */
const char *conmon_client_get_medianet_device_name(const conmon_client *client)
{
	return ccc_connected(client) ? client->device_name : NULL;
}

const char *conmon_client_get_dns_domain_name(const conmon_client *client)
{
	return ccc_connected(client) ? client->dns_domain_name : NULL;
}

const conmon_instance_id *conmon_client_get_instance_id(const conmon_client *client)
{
	return ccc_connected(client) ? &client->instance_id : NULL;
}

aud_error conmon_client_get_domain_id(const conmon_client *client, medianet_domain_id *out)
{
	if (!client || !out)
		return AUD_ERR_INVALIDPARAMETER;
	ccc_domain_id(client, out);
	return AUD_SUCCESS;
}

uint32_t conmon_client_get_mode(const conmon_client *client)
{
	return client ? client->mode : CONMON_CLIENT_MODE_UNDETERMINED;
}

uint16_t conmon_client_get_max_body_size(const conmon_client *client)
{
	return client ? client->max_body_size : 0;
}

const conmon_subscription *conmon_client_get_rx_subscription(
	const conmon_client *client, uint16_t channel_type, const char *device_name)
{
	if (!client)
		return NULL;
	/* A null device name is looked up as the empty string. */
	return conmon_subscription_table_find(client->rx_subscriptions, channel_type, device_name ? device_name : "");
}

/* Checks three sources in order: the client's own device when connected and named, then the rx
   subscriptions, then the named head's source. The first match wins. */
const char *conmon_client_get_device_name_for_instance(const conmon_client *client, const conmon_instance_id *id)
{
	if (!client || !id)
		return NULL;
	if (ccc_connected(client) && client->device_name[0] && conmon_instance_id_equal(id, &client->instance_id))
		return client->device_name;
	/* Only the device part of the id is compared here, unlike the full instance comparisons before
	   and after it. */
	const conmon_subscription *r = conmon_subscription_table_find_device(client->rx_subscriptions, &id->device_id);
	if (r)
		return r->device_name;
	if (client->named_head && conmon_instance_id_equal(id, &client->named_head->source))
		return client->named_sender;
	return NULL;
}

/* A null event gives NULL, and conmon_client_event_get_flags gives 0 for one. */
conmon_client *conmon_client_event_get_client(const conmon_client_event *event)
{
	return event ? event->client : NULL;
}

uint32_t conmon_client_event_get_flags(const conmon_client_event *event)
{
	return event ? event->flags : 0;
}
