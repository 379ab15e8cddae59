/* The client's table of outstanding local requests: CONMON_CLIENT_NUM_REQUESTS
 * slots. A slot's address is the request id the caller receives; it names the
 * request until the request ends (its callback is called, or the caller
 * abandons it). Abandoned requests are remembered by seqnum, so that their
 * late responses are recognised and never taken for a newer request. */
#ifndef CONMON_CLIENT_REQUEST_H
#define CONMON_CLIENT_REQUEST_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/conmon_client_private.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the slots if they do not exist yet (NOMEMORY). */
aud_error conmon_client_request_table_init(conmon_client *client);

/* Frees the slots without calling any callback (the client is going away). */
void conmon_client_request_table_free(conmon_client *client);

/* Takes a free slot for a request of the given kind, searching from the slot
 * after the one taken last; NULL when all are in use (or none exist). */
conmon_request *conmon_client_request_take(conmon_client *client, uint32_t kind);

/* Frees a slot (or clears the local connection's pending request). */
void conmon_client_request_free(conmon_client *client, conmon_request *request);

/* Calls the request's callback with result, then frees it. Returns result. */
aud_error conmon_client_request_complete(conmon_client *client, conmon_request *request, aud_error result);

/* The in-use slot with this seqnum, or NULL. */
conmon_request *conmon_client_request_find(conmon_client *client, uint16_t seqnum);

/* Frees an in-use slot without calling its callback and remembers it as
 * abandoned. INVALIDPARAMETER for an id that is not a slot, NOTFOUND for a
 * slot not in use. */
aud_error conmon_client_request_abandon(conmon_client *client, const conmon_request *request);

/* Takes the remembered abandoned request with this seqnum out of the memory
 * into *out; false when there is none. */
bool conmon_client_request_take_abandoned(conmon_client *client, uint16_t seqnum, conmon_abandoned_request *out);

/* A seqnum is about to name a new message: false when an in-use slot still
 * waits under it (the caller picks another); otherwise an abandoned request
 * remembered under it is forgotten, so that the new message's response can
 * only be matched to the new message. */
bool conmon_client_request_claim_seqnum(conmon_client *client, uint16_t seqnum);

/* The link is lost: every in-use slot is completed with result (its callback
 * is told), and the abandoned requests are forgotten (their responses can
 * no longer come on a new link). */
void conmon_client_request_end_all(conmon_client *client, aud_error result);

/* Slots not in use (slots not made yet count as free). */
unsigned int conmon_client_request_free_count(const conmon_client *client);

#ifdef __cplusplus
}
#endif

#endif
