/* What the application asks of the ConMon client: monitoring registration,
 * subscriptions and control messages.
 *
 * Each call checks the client's state, picks the route (the local server
 * while the client works ad hoc) and sends the request. With a response
 * callback or an out_request_id the request is tracked and the callback gets
 * the result of the response; with neither it is sent once and forgotten.
 * Errors of the link come back unchanged: NOTCONN without a connection,
 * NOBUFS when all 10 request slots are busy. */
#ifndef CONMON_CLIENT_CONTROL_H
#define CONMON_CLIENT_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_time.h"
#include "conmon/conmon_client.h"
#include "conmon/messages/conmon_vendor_id.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs handler for the messages of a channel type from this computer's
 * own device (source 0) or from other devices (source 1) and asks the server
 * to deliver them; a NULL handler removes it (Deregister). The handler is in
 * place whatever the server answers. NOTINITIALISED for a channel type the
 * configuration's channel flags leave out; INVALIDPARAMETER for a source
 * above 1; INVALIDSTATE for source 1 while the mode is undetermined. */
aud_error conmon_client_register_monitoring_messages(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, uint16_t source,
	conmon_monitoring_handler handler);

/* Subscribes to one device's channel. NOTINITIALISED as above; INVALIDSTATE
 * while the mode is undetermined. */
aud_error conmon_client_subscribe(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type, const char *device_name);

/* Subscribes to a channel of all devices and marks the channel type as
 * globally subscribed (also when sending fails). Nothing is sent while the
 * mode is undetermined. INVALIDPARAMETER for a channel type above 8. */
aud_error conmon_client_subscribe_global(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, uint16_t channel_type);

/* Sends a control message (body of body_length bytes with vendor_id) to the
 * device device_name (NULL or empty: this computer's own device). first_word
 * goes into the ConMon head's first field, timeout (may be NULL) into the
 * request. INVALIDSTATE while the mode is undetermined; TRUNCATED for a body
 * above the max body size (1448 ad hoc); MSGSIZE for a body below 8 bytes
 * with the platform vendor id; INVALIDPARAMETER for missing arguments. */
aud_error conmon_client_send_control_message(conmon_client *client, conmon_response_callback callback,
	const conmon_request **out_request_id, const char *device_name, uint16_t first_word,
	const conmon_vendor_id *vendor_id, const void *body, size_t body_length, const aud_time *timeout);

/* Whether subscribe_global was asked for a channel type (until the connection
 * or the domain is lost). */
bool conmon_client_is_global_subscription_requested(const conmon_client *client, uint16_t channel_type);

#ifdef __cplusplus
}
#endif

#endif
