/* The ad-hoc sender: builds the client's requests in its send buffer and
 * sends them to the local ConMon server through the local connection. It is
 * the route of every request while the client works without a media-network
 * domain. Errors of the local connection (NOTCONN, NOBUFS, socket errors)
 * come back unchanged. */
#ifndef CONMON_CLIENT_ADHOC_H
#define CONMON_CLIENT_ADHOC_H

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

aud_error conmon_client_adhoc_new(conmon_client *client, conmon_client_adhoc **out);
void conmon_client_adhoc_delete(conmon_client_adhoc *adhoc);

/* Register (do_register) or Deregister for a channel type and source. */
aud_error conmon_client_adhoc_register_monitoring_messages(conmon_client_adhoc *adhoc,
	conmon_response_callback callback, const conmon_request **out_request_id, uint16_t channel_type, uint16_t source,
	uint16_t port, bool do_register);

/* Subscribe to a device's channel (an empty or NULL name: all devices). */
aud_error conmon_client_adhoc_subscribe(conmon_client_adhoc *adhoc, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, uint16_t port, const char *device_name);

/* Send Message in its named form. */
aud_error conmon_client_adhoc_send_control_message(conmon_client_adhoc *adhoc, conmon_response_callback callback,
	const conmon_request **out_request_id, const char *device_name, uint16_t first_word,
	const conmon_vendor_id *vendor_id, const void *body, size_t body_length, const aud_time *timeout);

#ifdef __cplusplus
}
#endif

#endif
