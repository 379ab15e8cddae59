/* The domain-request queue: the route of requests to remote devices while the
 * client is in a managed media-network domain. No domain manager is ever
 * configured in this system, so the queue has no connection to hand requests
 * to: it refuses each with NOTCONN, without sending anything or calling a
 * callback. It keeps whether domain management reported it connected. */
#ifndef CONMON_CLIENT_DOMAIN_QUEUE_H
#define CONMON_CLIENT_DOMAIN_QUEUE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_time.h"
#include "conmon/conmon_client_private.h"
#include "conmon/messages/conmon_vendor_id.h"

#ifdef __cplusplus
extern "C" {
#endif

aud_error conmon_client_domain_queue_new(conmon_client *client, conmon_client_domain_queue **out);
void conmon_client_domain_queue_delete(conmon_client_domain_queue *queue);

/* What domain management tells the queue. */
void conmon_client_domain_queue_on_domain_changing(conmon_client_domain_queue *queue);
void conmon_client_domain_queue_on_domain_changed(conmon_client_domain_queue *queue);
void conmon_client_domain_queue_set_connected(conmon_client_domain_queue *queue, bool connected);

/* The four requests; NOTCONN here (see above). */
aud_error conmon_client_domain_queue_register(conmon_client_domain_queue *queue, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, uint16_t source, bool do_register);
aud_error conmon_client_domain_queue_subscribe(conmon_client_domain_queue *queue, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, const char *device_name);
aud_error conmon_client_domain_queue_send_control_message(conmon_client_domain_queue *queue,
	conmon_response_callback callback, const conmon_request **out_request_id, const char *device_name,
	uint16_t first_word, const conmon_vendor_id *vendor_id, const void *body, size_t body_length,
	const aud_time *timeout);

#ifdef __cplusplus
}
#endif

#endif
