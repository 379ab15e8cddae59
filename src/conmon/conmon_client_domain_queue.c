/* The domain-request queue of the ConMon client (see the header). */
#include "conmon/conmon_client_domain_queue.h"

#include <stdlib.h>

/* The queue's state: the client it was made for, set once at creation, and whether domain
   management last reported it connected. Because calloc zeroes the struct, a new queue starts
   disconnected. */
struct conmon_client_domain_queue
{
	conmon_client *client;
	bool connected;
};

aud_error conmon_client_domain_queue_new(conmon_client *client, conmon_client_domain_queue **out)
{
	/* Both pointers are required. On any failure *out is left unwritten. */
	if (!client || !out)
		return AUD_ERR_INVALIDPARAMETER;
	conmon_client_domain_queue *queue = calloc(1, sizeof *queue);
	if (!queue)
		return AUD_ERR_NOMEMORY;
	queue->client = client;
	*out = queue;
	return AUD_SUCCESS;
}

/* Deleting NULL does nothing, because free accepts NULL. The client is only referred to, so it is
   not freed here. */
void conmon_client_domain_queue_delete(conmon_client_domain_queue *queue)
{
	free(queue);
}

/* A domain change clears the connected flag, which stays false until set_connected reports again.
   on_domain_changed leaves the flag as it is. */
void conmon_client_domain_queue_on_domain_changing(conmon_client_domain_queue *queue)
{
	if (queue)
		queue->connected = false;
}

void conmon_client_domain_queue_on_domain_changed(conmon_client_domain_queue *queue)
{
	(void)queue;
}

void conmon_client_domain_queue_set_connected(conmon_client_domain_queue *queue, bool connected)
{
	if (queue)
		queue->connected = connected;
}

/* Every request returns NOTCONN, whatever its arguments and whatever the connected flag says. It
   leaves *out_request_id unwritten and never calls callback. */
aud_error conmon_client_domain_queue_register(conmon_client_domain_queue *queue, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, uint16_t source, bool do_register)
{
	(void)queue; (void)callback; (void)out_request_id; (void)channel_type; (void)source; (void)do_register;
	return AUD_ERR_NOTCONN;
}

aud_error conmon_client_domain_queue_subscribe(conmon_client_domain_queue *queue, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, const char *device_name)
{
	(void)queue; (void)callback; (void)out_request_id; (void)channel_type; (void)device_name;
	return AUD_ERR_NOTCONN;
}

aud_error conmon_client_domain_queue_send_control_message(conmon_client_domain_queue *queue,
	conmon_response_callback callback, const conmon_request **out_request_id, const char *device_name,
	uint16_t first_word, const conmon_vendor_id *vendor_id, const void *body, size_t body_length,
	const aud_time *timeout)
{
	(void)queue; (void)callback; (void)out_request_id; (void)device_name; (void)first_word; (void)vendor_id;
	(void)body; (void)body_length; (void)timeout;
	return AUD_ERR_NOTCONN;
}
