/* The client's table of outstanding local requests: CONMON_CLIENT_NUM_REQUESTS
 * slots. A slot's address is the request id the caller receives; it stays
 * valid until the response arrives. */
#ifndef CONMON_CLIENT_REQUEST_H
#define CONMON_CLIENT_REQUEST_H

#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/conmon_client_private.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the slots if they do not exist yet (NOMEMORY). */
aud_error conmon_client_request_table_init(conmon_client *client);

/* Frees the slots. */
void conmon_client_request_table_free(conmon_client *client);

/* Takes a free slot for a request of the given kind, searching from the slot
 * after the one taken last; NULL when all are in use (or none exist). */
conmon_request * conmon_client_request_take(conmon_client *client, uint32_t kind);

/* Frees a slot (or clears the local connection's pending request). */
void conmon_client_request_free(conmon_client *client, conmon_request *request);

/* Calls the request's callback with result, then frees it. Returns result. */
aud_error conmon_client_request_complete(conmon_client *client, conmon_request *request, aud_error result);

/* The in-use slot with this seqnum, or NULL. */
conmon_request * conmon_client_request_find(conmon_client *client, uint16_t seqnum);

/* Frees every in-use slot of a kind without calling its callback. */
void conmon_client_request_free_kind(conmon_client *client, uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif
