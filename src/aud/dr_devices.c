/* The routing-devices object: an idle socket, receive buffers and a place in
 * the component registry, ready for routing control that this system never
 * starts. */
#include "aud/dr_devices.h"
#include "aud/aud_interface.h"
#include "aud/medianet_registry.h"

#include <stdlib.h>

/* context is only stored and returned. loopback is filled at creation and kept. All rx_buffers are
   allocated, but on_socket reads into rx_buffers[0] only. */
struct dr_devices
{
	medianet_env *env;
	aud_event_loop *loop;
	medianet_component *attachment;
	aud_interface loopback;
	aud_socket sock;
	uint8_t *rx_buffers[DR_DEVICES_RX_BUFFERS];
	void *context;
};

/* The socket stays idle; anything that arrives on it is read and dropped. */
static void on_socket(aud_cause cause, aud_socket sock, aud_socket_kind kind, void *context)
{
	dr_devices *devices = context;
	(void)kind;
	/* Only FIRED causes lead to a read. Each read takes one datagram of up to 1,472 bytes into the
	   first buffer, and both the data and the result are discarded. */
	if (cause != AUD_CAUSE_FIRED)
	{
		return;
	}
	size_t len = DR_DEVICES_RX_BUFFER_SIZE;
	(void)aud_socket_recv(sock, devices->rx_buffers[0], &len);
}

/* Domain changes would restart routing control; there is none to restart. */
static void on_domain_changed(void *context, const medianet_domain_info *info)
{
	(void)context;
	(void)info;
}

void dr_devices_delete(dr_devices *devices)
{
	if (!devices)
	{
		return;
	}
	/* sock is still AUD_SOCKET_INVALID when creation stopped before a socket was opened. The watch
	   is cleared and the socket closed only when one exists. */
	if (devices->sock != AUD_SOCKET_INVALID)
	{
		aud_event_loop_watch_socket(devices->loop, devices->sock, AUD_SOCKET_KIND_READ, NULL, NULL, AUD_WATCH_ANY);
		aud_socket_close(&devices->sock);
	}
	/* Buffers never allocated are NULL from calloc, so freeing all 16 is valid on a partly built
	   object. */
	for (int i = 0; i < DR_DEVICES_RX_BUFFERS; i++)
	{
		free(devices->rx_buffers[i]);
	}
	/* A NULL attachment, when attach was never reached, makes detach return success at once. */
	medianet_registry_detach(medianet_env_get_registry(devices->env), devices->attachment);
	free(devices);
}

aud_error dr_devices_new_medianet(medianet_env *env, dr_devices **out)
{
	if (!env || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_event_loop *loop = medianet_env_get_event_loop(env);
	medianet_registry *registry = medianet_env_get_registry(env);
	if (!loop || !registry)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	dr_devices *d = calloc(1, sizeof *d);
	if (!d)
	{
		return AUD_ERR_NOMEMORY;
	}
	d->env = env;
	d->loop = loop;
	/* Set before any step can fail, so dr_devices_delete can tell whether a socket exists. */
	d->sock = AUD_SOCKET_INVALID;

	/* Each step runs only if every step before it succeeded, and the first error is the one
	   returned. */
	aud_error e = aud_interface_find_loopback(&d->loopback);
	if (e == AUD_SUCCESS)
	{
		e = aud_socket_open_udp(&d->sock, AF_INET);
	}
	if (e == AUD_SUCCESS)
	{
		e = aud_socket_set_blocking(d->sock, false);
	}
	if (e == AUD_SUCCESS)
	{
		e = aud_event_loop_watch_socket(loop, d->sock, AUD_SOCKET_KIND_READ, on_socket, d, AUD_WATCH_ADD);
		if (e != AUD_SUCCESS)
		{
			aud_socket_close(&d->sock);
		}
	}
	for (int i = 0; e == AUD_SUCCESS && i < DR_DEVICES_RX_BUFFERS; i++)
	{
		d->rx_buffers[i] = malloc(DR_DEVICES_RX_BUFFER_SIZE);
		if (!d->rx_buffers[i])
		{
			e = AUD_ERR_NOMEMORY;
		}
	}
	if (e == AUD_SUCCESS)
	{
		e = medianet_registry_attach(registry, MEDIANET_COMPONENT_ROUTING, on_domain_changed, d, &d->attachment);
	}
	if (e != AUD_SUCCESS)
	{
		/* Deletion undoes whatever was built, so nothing is left behind on failure. */
		dr_devices_delete(d);
		return e;
	}
	*out = d;
	return AUD_SUCCESS;
}

aud_error dr_devices_set_context(dr_devices *devices, void *context)
{
	if (!devices)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	devices->context = context;
	return AUD_SUCCESS;
}

void *dr_devices_get_context(const dr_devices *devices)
{
	return devices ? devices->context : NULL;
}

aud_socket dr_devices_get_socket(const dr_devices *devices)
{
	return devices ? devices->sock : AUD_SOCKET_INVALID;
}
