/* The ConMon manager's client: its connection over a DGCP2 transport, the
 * options list and system state it keeps, and the configurations it sends. */
#include "cmm/cmm_client.h"

#include <stdlib.h>
#include <string.h>

#include "aud/aud_log.h"
#include "aud/aud_platform.h"
#include "aud/aud_socket.h"
#include "aud/medianet_registry.h"
#include "cmm/cmm_dump.h"
#include "cmm/dgcp2_client.h"
#include "cmm/dgcp2_status.h"

/* Both are passed to the transport in cmm_client_init, as its keepalive interval and its receive
   timeout. */
#define CMM_KEEPALIVE_INTERVAL_SECONDS 10
#define CMM_RECEIVE_TIMEOUT_SECONDS 31
#define CMM_LOOPBACK_ADDRESS 0x7F000001u

/* outstanding is the single request awaiting its response; connect and set_system_config refuse to
   start another while it is set. Each *_valid flag says whether the copy after it came from the
   server since the connection was last lost, and the getters return NULL while it is false. */
struct cmm_client
{
	aud_env *env;
	aud_logger *logger;
	medianet_registry *registry;
	medianet_component *component;
	uint16_t port;
	aud_socket sock;
	dgcp2_client *transport;
	void *context;
	cmm_client_event_callback callback;
	dgcp2_request *outstanding;
	cmm_client_connection_state state;

	char name[CMM_CLIENT_NAME_SIZE];
	/* pid is matched against the system state's process list to find process_flag. */
	uint32_t pid;

	bool version_valid;
	cmm_server_version version;
	bool options_valid;
	cmm_interface_list options;
	bool state_valid;
	cmm_system_state system_state;
	bool process_flag;

	cmm_request_list request_list;
};

static void cmm_client_on_event(dgcp2_client *transport, const dgcp2_client_event *event);

cmm_client *cmm_client_new(medianet_env *env)
{
	aud_env *aenv = medianet_env_get_aud_env(env);
	medianet_registry *registry = medianet_env_get_registry(env);
	if (!aenv || !registry)
		return NULL;
	/* calloc leaves the flags false and outstanding NULL. sock is then set to the invalid marker
	   explicitly, since init and the close calls test against it. */
	cmm_client *client = calloc(1, sizeof *client);
	if (!client)
		return NULL;
	client->env = aenv;
	client->logger = aud_env_get_logger(aenv);
	client->registry = registry;
	client->sock = AUD_SOCKET_INVALID;
	/* Each later failure undoes the steps before it in reverse, so a NULL return leaves nothing
	   attached. */
	if (medianet_registry_attach(registry, MEDIANET_COMPONENT_CMM, NULL, client, &client->component))
	{
		free(client);
		return NULL;
	}
	client->transport = dgcp2_client_new(aenv, true);
	if (!client->transport)
	{
		medianet_registry_detach(registry, client->component);
		free(client);
		return NULL;
	}
	return client;
}

void cmm_client_delete(cmm_client *client)
{
	if (!client)
		return;
	/* Tears down in the reverse order of cmm_client_new; a NULL client is ignored. */
	dgcp2_client_delete(client->transport);
	aud_socket_close(&client->sock);
	medianet_registry_detach(client->registry, client->component);
	free(client);
}

aud_error cmm_client_set_server_port(cmm_client *client, uint16_t port)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	/* Zero selects CMM_DEFAULT_PORT. Only cmm_client_init reads the port, so it must be set before
	   that call. */
	client->port = port;
	return AUD_SUCCESS;
}

aud_error cmm_client_init(cmm_client *client, const char *name)
{
	if (!client || !name)
		return AUD_ERR_INVALIDPARAMETER;
	/* Init runs once per socket: a second call before cmm_client_close fails with
	   AUD_ERR_INVALIDSTATE. */
	if (client->sock != AUD_SOCKET_INVALID)
		return AUD_ERR_INVALIDSTATE;
	aud_sockaddr server;
	aud_sockaddr_set_ipv4(&server, CMM_LOOPBACK_ADDRESS, client->port ? client->port : CMM_DEFAULT_PORT);
	aud_error err = aud_socket_open_and_connect(&client->sock, &server);
	if (err)
		return err;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: opened cmm client socket %d\n", __func__, (int)client->sock);
	/* The socket is made non-blocking before the transport takes it over. */
	err = aud_socket_set_blocking(client->sock, false);
	if (!err)
		err = dgcp2_client_initialise(client->transport, NULL, client->sock, true);
	if (!err)
	{
		const aud_time interval = {CMM_KEEPALIVE_INTERVAL_SECONDS, 0};
		const aud_time timeout = {CMM_RECEIVE_TIMEOUT_SECONDS, 0};
		err = dgcp2_client_set_keepalives(client->transport, CMM_PROTOCOL_VERSION, &interval, &timeout);
	}
	/* On any failure the transport and socket are closed again, so sock is invalid and init may be
	   retried. */
	if (err)
	{
		dgcp2_client_close(client->transport);
		aud_socket_close(&client->sock);
		return err;
	}
	/* Context and callback are set only once setup has succeeded; from then on transport events
	   reach cmm_client_on_event with this client. */
	dgcp2_client_set_context(client->transport, client);
	dgcp2_client_set_event_callback(client->transport, cmm_client_on_event);
	/* The name is cut to the buffer size less one and zero-filled, so it is always terminated. */
	memset(client->name, 0, sizeof client->name);
	strncpy(client->name, name, sizeof client->name - 1);
	client->pid = aud_platform_process_id();
	return AUD_SUCCESS;
}

aud_error cmm_client_set_context(cmm_client *client, void *context)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	client->context = context;
	return AUD_SUCCESS;
}

void *cmm_client_get_context(const cmm_client *client)
{
	return client ? client->context : NULL;
}

aud_error cmm_client_set_event_callback(cmm_client *client, cmm_client_event_callback callback)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	client->callback = callback;
	return AUD_SUCCESS;
}

/* Takes the transport's slot and sets up its message; on success the caller
 * writes the body and sends. */
static aud_error cmm_client_begin_request(cmm_client *client, uint16_t opcode, dgcp2_request **out)
{
	/* On success the slot is acquired and its message header written with the protocol version and
	   opcode. The caller then holds the slot until it is sent or released. */
	aud_error err = dgcp2_client_acquire_request(client->transport, out);
	if (!err)
		err = dgcp2_message_init(dgcp2_request_get_message(*out), CMM_PROTOCOL_VERSION, opcode);
	return err;
}

aud_error cmm_client_connect(cmm_client *client)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	if (client->outstanding)
		return AUD_ERR_INVALIDSTATE;
	dgcp2_request *request;
	aud_error err = cmm_client_begin_request(client, CMM_OPCODE_CONNECT, &request);
	if (err)
		return err;
	err = cmm_message_write_connect_request(dgcp2_request_get_message(request), client->name, client->pid, 0);
	/* Outstanding before the send: the transport reports "connecting" from
	 * inside it, and the application may look at the client then. */
	client->outstanding = request;
	if (!err)
		err = dgcp2_client_send_request(request);
	/* A failed write or send clears outstanding again and releases the slot. */
	if (err)
	{
		client->outstanding = NULL;
		dgcp2_client_release_request(request);
	}
	return err;
}

aud_error cmm_client_disconnect(cmm_client *client)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	/* There is nothing to disconnect before a connection has begun. */
	if (client->state == CMM_CLIENT_STATE_INITIALISED)
		return AUD_SUCCESS;
	/* A pending request is dropped first so its slot can carry the disconnect; no completion is
	   reported for it. */
	if (client->outstanding)
	{
		dgcp2_client_release_request(client->outstanding);
		client->outstanding = NULL;
	}
	dgcp2_request *request;
	aud_error err = cmm_client_begin_request(client, CMM_OPCODE_DISCONNECT, &request);
	if (err)
		return err;
	/* The disconnect request is not kept as outstanding, so its response does not raise
	   REQUEST_COMPLETED. */
	err = dgcp2_client_send_request(request);
	if (err)
		dgcp2_client_release_request(request);
	return err;
}

aud_error cmm_client_close(cmm_client *client)
{
	if (!client)
		return AUD_ERR_INVALIDPARAMETER;
	/* Resets to the initialised state directly, without calling the event callback. The kept
	   version, options and state flags are left as they were. */
	dgcp2_client_close(client->transport);
	aud_socket_close(&client->sock);
	if (client->outstanding)
		dgcp2_client_release_request(client->outstanding);
	client->outstanding = NULL;
	client->state = CMM_CLIENT_STATE_INITIALISED;
	return AUD_SUCCESS;
}

cmm_client_connection_state cmm_client_get_connection_state(const cmm_client *client)
{
	return client ? client->state : CMM_CLIENT_STATE_INITIALISED;
}

/* These getters return pointers into the client, whose contents change as transport events arrive. */
const cmm_server_version *cmm_client_get_server_version(const cmm_client *client)
{
	return client && client->version_valid ? &client->version : NULL;
}

const cmm_interface_list *cmm_client_get_options(const cmm_client *client)
{
	return client && client->options_valid ? &client->options : NULL;
}

const cmm_system_state *cmm_client_get_system_state(const cmm_client *client)
{
	return client && client->state_valid ? &client->system_state : NULL;
}

bool cmm_client_get_process_flag(const cmm_client *client)
{
	return client && client->process_flag;
}

bool cmm_client_request_pending(const cmm_client *client)
{
	return client && client->outstanding;
}

cmm_request_list *cmm_client_get_request_list(cmm_client *client)
{
	return client ? &client->request_list : NULL;
}

/* Unlike connect, the slot becomes outstanding only after a successful send. The result arrives
   later as REQUEST_COMPLETED through the event callback. */
aud_error cmm_client_set_system_config(cmm_client *client, const cmm_config_request *request)
{
	if (!client || !request)
		return AUD_ERR_INVALIDPARAMETER;
	if (client->outstanding)
		return AUD_ERR_INVALIDSTATE;
	dgcp2_request *slot;
	aud_error err = cmm_client_begin_request(client, CMM_OPCODE_SET_CONFIG, &slot);
	if (err)
		return err;
	err = cmm_message_write_set_config_request(dgcp2_request_get_message(slot), request);
	if (!err)
	{
		aud_log(client->logger, AUD_LOG_DEBUG, "%s: Sending SET CONFIG request with config:\n", __func__);
		cmm_config_request_dump(client->logger, AUD_LOG_DEBUG, "  ", request);
		err = dgcp2_client_send_request(slot);
	}
	if (err)
	{
		dgcp2_client_release_request(slot);
		return err;
	}
	client->outstanding = slot;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: Sent request, request id is %p\n", __func__, (void *)slot);
	return AUD_SUCCESS;
}

/* ---- events from the transport ---- */

static uint32_t cmm_client_set_connection_state(cmm_client *client, cmm_client_connection_state state)
{
	/* Returns the change flag only when the state really changes, so repeated reports of one state
	   raise no event. */
	if (client->state == state)
		return 0;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: state is now %u (was %u)\n", "_cmm_client_set_connection_state",
		(unsigned)state, (unsigned)client->state);
	client->state = state;
	return CMM_CLIENT_EVENT_CONNECTION_STATE_CHANGED;
}

/* Keeps a new system state unless it equals the kept one. */
static uint32_t cmm_client_take_system_state(cmm_client *client, const cmm_system_state *state)
{
	/* The whole struct is compared as raw bytes; an equal state raises no event. */
	if (client->state_valid && memcmp(&client->system_state, state, sizeof *state) == 0)
		return 0;
	client->system_state = *state;
	client->state_valid = true;
	uint32_t flags = CMM_CLIENT_EVENT_SYSTEM_STATE_CHANGED;
	/* Scans at most process_count entries and never past CMM_MAX_PROCESSES. If our pid is found
	   with flag 2 while process_flag is false, process_flag becomes true and PROCESS_FLAG_CHANGED
	   is added; if the pid is not listed, the flag keeps its value. */
	for (uint16_t i = 0; i < state->process_count && i < CMM_MAX_PROCESSES; i++)
	{
		if (state->processes[i].pid != client->pid)
			continue;
		bool flag = state->processes[i].flag != 0;
		if (flag != client->process_flag)
		{
			client->process_flag = flag;
			flags |= CMM_CLIENT_EVENT_PROCESS_FLAG_CHANGED;
		}
		break;
	}
	return flags;
}

static uint32_t cmm_client_forget_connection(cmm_client *client)
{
	/* A change is reported only for what was known. With options and state valid and no request
	   pending, this returns OPTIONS_CHANGED and SYSTEM_STATE_CHANGED, plus the state-change flag
	   if the state was not already initialised. */
	uint32_t flags = 0;
	if (client->outstanding)
	{
		dgcp2_client_release_request(client->outstanding);
		client->outstanding = NULL;
		flags |= CMM_CLIENT_EVENT_REQUEST_COMPLETED;
	}
	client->version_valid = false;
	memset(&client->version, 0, sizeof client->version);
	if (client->options_valid)
		flags |= CMM_CLIENT_EVENT_OPTIONS_CHANGED;
	client->options_valid = false;
	if (client->state_valid)
	{
		flags |= CMM_CLIENT_EVENT_SYSTEM_STATE_CHANGED;
		if (client->process_flag)
			flags |= CMM_CLIENT_EVENT_PROCESS_FLAG_CHANGED;
	}
	client->state_valid = false;
	client->process_flag = false;
	return flags | cmm_client_set_connection_state(client, CMM_CLIENT_STATE_INITIALISED);
}

static bool cmm_client_body(const dgcp2_message *message, dgcp2_body *body)
{
	/* For a missing or unreadable message, the body points at a static zero byte with size 0, so
	   readers get an empty, non-null buffer and the return value may be ignored. */
	static const uint8_t none = 0;
	if (message && dgcp2_message_get_body(message, body) == AUD_SUCCESS)
		return true;
	body->data = &none;
	body->size = 0;
	return false;
}

static uint32_t cmm_client_on_response(cmm_client *client, const dgcp2_client_event *event, aud_error *result)
{
	const dgcp2_message *response = event->message;
	uint32_t flags = 0;
	/* The request's opcode, not the response's, decides how the response is read. */
	if (dgcp2_message_get_opcode(dgcp2_request_get_message(event->request)) == CMM_OPCODE_SET_CONFIG)
	{
		if (response)
		{
			uint16_t status = dgcp2_message_get_status(response);
			if (status != DGCP2_STATUS_RESPONSE)
				aud_log(client->logger, AUD_LOG_ERROR, "%s: SET_CONFIG response status=%s\n", __func__,
					dgcp2_status_name(status));
			/* Read whatever the status: fields the body does not reach stay
			 * empty. */
			dgcp2_body body;
			cmm_system_state state;
			cmm_client_body(response, &body);
			cmm_message_read_system_state(&body, &state);
			aud_log(client->logger, AUD_LOG_DEBUG, "%s: SET_CONFIG: state is now:\n", __func__);
			cmm_system_state_dump(client->logger, AUD_LOG_DEBUG, "  ", &state);
			flags |= cmm_client_take_system_state(client, &state);
		}
		else
			aud_log(client->logger, AUD_LOG_ERROR, "%s: SET_CONFIG failed: no response\n", __func__);
	}
	/* Only the outstanding request completes here, so a disconnect's response matches nothing.
	   With no response the result is AUD_ERR_NODATA; otherwise it is the response status turned
	   into an error. */
	if (event->request && event->request == client->outstanding)
	{
		client->outstanding = NULL;
		flags |= CMM_CLIENT_EVENT_REQUEST_COMPLETED;
		*result = response ? dgcp2_status_to_error(dgcp2_message_get_status(response)) : AUD_ERR_NODATA;
	}
	return flags;
}

static uint32_t cmm_client_on_server_event(cmm_client *client, const dgcp2_message *message)
{
	char text[AUD_ERROR_MESSAGE_SIZE];
	dgcp2_body body;
	cmm_client_body(message, &body);
	aud_error err;
	/* A read error is logged and returns no flags, leaving the kept options or state untouched.
	   Unknown opcodes are ignored. */
	switch (dgcp2_message_get_opcode(message))
	{
	case CMM_OPCODE_OPTIONS:
	{
		cmm_interface_list options;
		if ((err = cmm_message_read_options(&body, &options)))
		{
			aud_log(client->logger, AUD_LOG_ERROR, "%s: Error reading options: %s\n", __func__,
				aud_error_get_message(err, text));
			return 0;
		}
		aud_log(client->logger, AUD_LOG_DEBUG, "%s: options are:", __func__);
		cmm_interface_list_dump(client->logger, AUD_LOG_DEBUG, "  ", &options);
		/* As with the system state, an unchanged options list raises no event. */
		if (client->options_valid && memcmp(&client->options, &options, sizeof options) == 0)
			return 0;
		client->options = options;
		client->options_valid = true;
		return CMM_CLIENT_EVENT_OPTIONS_CHANGED;
	}
	case CMM_OPCODE_SYSTEM_STATE:
	{
		cmm_system_state state;
		if ((err = cmm_message_read_system_state(&body, &state)))
		{
			aud_log(client->logger, AUD_LOG_ERROR, "%s: Error reading state: %s\n", __func__,
				aud_error_get_message(err, text));
			return 0;
		}
		aud_log(client->logger, AUD_LOG_DEBUG, "%s: state is:", __func__);
		cmm_system_state_dump(client->logger, AUD_LOG_DEBUG, "  ", &state);
		return cmm_client_take_system_state(client, &state);
	}
	default: return 0;
	}
}

static void cmm_client_on_event(dgcp2_client *transport, const dgcp2_client_event *event)
{
	cmm_client *client = dgcp2_client_get_context(transport);
	if (!client || !event)
		return;
	aud_log(client->logger, AUD_LOG_DEBUG, "%s: flags=0x%08x\n", __func__, (unsigned)event->flags);
	dgcp2_client_state tstate = dgcp2_client_get_state(transport);
	uint32_t flags = 0;
	aud_error result = AUD_SUCCESS;

	/* Losing the connection clears what was kept before the new state is applied, so a connecting
	   or connected state in the same event starts from nothing. */
	if (event->flags & DGCP2_EVENT_CONNECTION_LOST ||
		(event->flags & DGCP2_EVENT_STATE_CHANGED && tstate == DGCP2_CLIENT_STATE_DISCONNECTED))
		flags |= cmm_client_forget_connection(client);

	if (event->flags & DGCP2_EVENT_STATE_CHANGED)
	{
		if (tstate == DGCP2_CLIENT_STATE_CONNECTING)
			flags |= cmm_client_set_connection_state(client, CMM_CLIENT_STATE_CONNECTING);
		else if (tstate == DGCP2_CLIENT_STATE_CONNECTED)
		{
			/* A body that cannot be read leaves the version at zero; it counts as
			 * known all the same. */
			dgcp2_body body;
			cmm_client_body(event->message, &body);
			cmm_message_read_connect_response(&body, &client->version);
			client->version_valid = true;
			flags |= cmm_client_set_connection_state(client, CMM_CLIENT_STATE_CONNECTED);
		}
	}

	/* A response and a server event may come in one event; their flags are combined for a single
	   callback. */
	if (event->flags & DGCP2_EVENT_RESPONSE && event->request)
		flags |= cmm_client_on_response(client, event, &result);

	if (event->flags & DGCP2_EVENT_SERVER_EVENT && event->message)
		flags |= cmm_client_on_server_event(client, event->message);

	/* The callback runs only when some flag is set, and the transport's own error takes precedence
	   over the response's result. */
	if (flags && client->callback)
	{
		cmm_client_event out = {flags, event->error ? event->error : result};
		client->callback(client, &out);
	}
}
