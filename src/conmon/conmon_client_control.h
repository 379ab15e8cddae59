/* What the application asks of the ConMon client: monitoring registration,
 * subscriptions and control messages.
 *
 * Each call checks the client's state, picks the route (the local server
 * while the client works ad hoc) and sends the request. With a response
 * callback or an out_request_id the request is tracked in one of the
 * client's request slots and the callback gets the result of the response;
 * with neither it is sent once and forgotten. Errors of the link come back
 * unchanged: NOTCONN without a connection, NOBUFS when all 10 request slots
 * are busy. Other devices in a managed domain would be reached through a
 * domain manager, which this system has none of: NOTCONN.
 *
 * A tracked request ends exactly once: its callback is called (response,
 * error response, or CONNABORTED when the link is lost), or the application
 * abandons it, or the client is deleted. Until then its request id names it;
 * afterwards the same id may name a newer request in the same slot. */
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
	const conmon_request **out_request_id, uint16_t channel_type, uint16_t source, conmon_monitoring_handler handler);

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

/* Gives back the slot of a tracked request whose response the caller no
 * longer waits for (its own wait is over). The slot is free at once. The
 * callback is never called for it; a response that still comes is told to
 * the late-response callback (conmon_client_set_late_response_callback) and
 * never taken for a newer request in the same slot. The last
 * CONMON_CLIENT_NUM_ABANDONED abandoned requests are remembered, until the
 * link is lost. INVALIDPARAMETER for a missing client or an id that is not
 * one of the client's slots; NOTFOUND when the request has ended already
 * (callback called or abandoned before). */
aud_error conmon_client_abandon_request(conmon_client *client, const conmon_request *request_id);

/* How many tracked requests can be started now: the free request slots
 * (whether the link is up is another matter). 0 for NULL. */
unsigned int conmon_client_get_free_request_count(const conmon_client *client);

/* Whether subscribe_global was asked for a channel type (until the connection
 * or the domain is lost). */
bool conmon_client_is_global_subscription_requested(const conmon_client *client, uint16_t channel_type);

#ifdef __cplusplus
}
#endif

#endif
