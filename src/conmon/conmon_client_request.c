/* The request table of the ConMon client. */
#include "conmon/conmon_client_request.h"

#include <stdlib.h>
#include <string.h>

/* True only for an address that falls exactly on the start of one of the num_requests slots. If a
   slot were 100 bytes, the table started at 1000 and there were 4 slots, then 1200 would pass,
   1250 would fail the remainder test and 1400 would fail the range test. */
static bool ccr_is_slot(const conmon_client *client, const conmon_request *request)
{
	if (!client->requests || !request)
		return false;
	/* Compared as addresses: an id from outside may point anywhere. */
	uintptr_t first = (uintptr_t)client->requests;
	uintptr_t at = (uintptr_t)request;
	return at >= first && at < first + client->num_requests * sizeof *request && (at - first) % sizeof *request == 0;
}

/* If the slots already exist they are kept along with their in-use state, so calling this before
   each connection attempt leaves outstanding requests alone. */
aud_error conmon_client_request_table_init(conmon_client *client)
{
	if (client->requests)
		return AUD_SUCCESS;
	client->requests = calloc(CONMON_CLIENT_NUM_REQUESTS, sizeof *client->requests);
	if (!client->requests)
		return AUD_ERR_NOMEMORY;
	client->num_requests = CONMON_CLIENT_NUM_REQUESTS;
	client->requests_in_use = 0;
	client->request_start = 0;
	return AUD_SUCCESS;
}

/* No callback runs and the abandoned memory is left as it is; request ids that callers still hold
   stop naming a slot. */
void conmon_client_request_table_free(conmon_client *client)
{
	free(client->requests);
	client->requests = NULL;
	client->requests_in_use = 0;
	client->request_start = 0;
}

conmon_request *conmon_client_request_take(conmon_client *client, uint32_t kind)
{
	/* The in-use count lets a full table return NULL without scanning. */
	if (!client->requests || client->requests_in_use >= client->num_requests)
		return NULL;
	for (unsigned int n = 0; n < client->num_requests; n++)
	{
		/* The search starts at request_start and wraps. With 8 slots, request_start 6 and slots 6
		   and 7 busy, slot 0 is taken and the next search starts at 1. A slot that was just freed
		   is therefore reached last. */
		unsigned int i = (client->request_start + n) % client->num_requests;
		conmon_request *request = &client->requests[i];
		if (request->in_use)
			continue;
		/* Clears the callback, seqnum, opcode and device_name left from the slot's previous use;
		   the sender fills them in after taking the slot. */
		memset(request, 0, sizeof *request);
		request->in_use = 1;
		request->kind = kind;
		request->spare = NULL;
		client->requests_in_use++;
		client->request_start = (i + 1) % client->num_requests;
		return request;
	}
	return NULL;
}

void conmon_client_request_free(conmon_client *client, conmon_request *request)
{
	if (!request || !request->in_use)
		return;
	request->in_use = 0;
	/* The count drops only for a table slot. A request outside the table, such as the local
	   connection's pending request, is only marked free. */
	if (ccr_is_slot(client, request) && client->requests_in_use > 0)
		client->requests_in_use--;
}

aud_error conmon_client_request_complete(conmon_client *client, conmon_request *request, aud_error result)
{
	if (!request)
		return result;
	/* The callback runs while the slot is still in use, so it can read the request's fields, and a
	   request it starts cannot be given this slot. */
	if (request->callback)
		request->callback(client, request, result);
	conmon_client_request_free(client, request);
	return result;
}

conmon_request *conmon_client_request_find(conmon_client *client, uint16_t seqnum)
{
	if (!client->requests)
		return NULL;
	for (unsigned int i = 0; i < client->num_requests; i++)
		if (client->requests[i].in_use && client->requests[i].seqnum == seqnum)
			return &client->requests[i];
	return NULL;
}

aud_error conmon_client_request_abandon(conmon_client *client, const conmon_request *request)
{
	if (!ccr_is_slot(client, request))
		return AUD_ERR_INVALIDPARAMETER;
	/* Turns the const id into the writable slot by its index; ccr_is_slot has already checked the
	   range and alignment. */
	conmon_request *slot = &client->requests[request - client->requests];
	if (!slot->in_use)
		return AUD_ERR_NOTFOUND;
	/* The memory is a ring: the entry at abandoned_next, which is the oldest, is overwritten, and
	   that request's late response is no longer recognised. */
	conmon_abandoned_request *memory = &client->abandoned[client->abandoned_next];
	client->abandoned_next = (client->abandoned_next + 1) % CONMON_CLIENT_NUM_ABANDONED;
	memory->in_use = true;
	memory->seqnum = slot->seqnum;
	memory->opcode = slot->opcode;
	memcpy(memory->device_name, slot->device_name, sizeof memory->device_name);
	conmon_client_request_free(client, slot);
	return AUD_SUCCESS;
}

static conmon_abandoned_request *ccr_find_abandoned(conmon_client *client, uint16_t seqnum)
{
	for (unsigned int i = 0; i < CONMON_CLIENT_NUM_ABANDONED; i++)
		if (client->abandoned[i].in_use && client->abandoned[i].seqnum == seqnum)
			return &client->abandoned[i];
	return NULL;
}

bool conmon_client_request_take_abandoned(conmon_client *client, uint16_t seqnum, conmon_abandoned_request *out)
{
	conmon_abandoned_request *memory = ccr_find_abandoned(client, seqnum);
	if (!memory)
		return false;
	*out = *memory;
	/* The entry is forgotten, so a repeated response with the same seqnum is not matched a second
	   time. */
	memory->in_use = false;
	return true;
}

bool conmon_client_request_claim_seqnum(conmon_client *client, uint16_t seqnum)
{
	if (conmon_client_request_find(client, seqnum))
		return false;
	conmon_abandoned_request *memory = ccr_find_abandoned(client, seqnum);
	if (memory)
		memory->in_use = false;
	return true;
}

void conmon_client_request_end_all(conmon_client *client, aud_error result)
{
	/* A callback may start a new request; on a lost link its send fails and
	 * its slot is given back before the callback returns. */
	for (unsigned int i = 0; client->requests && i < client->num_requests; i++)
		if (client->requests[i].in_use)
			conmon_client_request_complete(client, &client->requests[i], result);
	memset(client->abandoned, 0, sizeof client->abandoned);
	client->abandoned_next = 0;
}

unsigned int conmon_client_request_free_count(const conmon_client *client)
{
	/* Compares against the constant rather than num_requests, so before the slots are made
	   (requests_in_use is 0) every slot counts as free. */
	return client->requests_in_use < CONMON_CLIENT_NUM_REQUESTS ? CONMON_CLIENT_NUM_REQUESTS - client->requests_in_use
																: 0;
}
