/* Reading the client's socket and dispatching what the local server sends:
 * responses to their requests, events to the installed callbacks and
 * monitoring handlers. Every datagram is validated first; one that fails is
 * logged and dropped without any change of state. */
#ifndef CONMON_CLIENT_DISPATCH_H
#define CONMON_CLIENT_DISPATCH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/conmon_client_private.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads one datagram from the link and processes it. *out_read (may be NULL)
 * tells whether a datagram was read, so that the caller may read the next. */
aud_error conmon_client_process_sockets_inner(conmon_client *client, bool *out_read);

/* Processes one local message (length bytes as received): INVALIDDATA for a
 * message that fails validation, else the result of its handling. */
aud_error conmon_client_process_local_message(conmon_client *client, const uint8_t *msg, size_t length);

/* Dispatches a validated event (head: its decoded head). Always success. */
aud_error conmon_client_handle_local_event_message(
	conmon_client *client, const conmon_local_message_head *head, const uint8_t *msg, size_t length);

#ifdef __cplusplus
}
#endif

#endif
