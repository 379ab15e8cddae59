/* The request table of the ConMon client. */
#include "conmon/conmon_client_request.h"

#include <stdlib.h>
#include <string.h>

static int ccr_is_slot(const conmon_client *client, const conmon_request *request)
{
	return client->requests && request >= client->requests && request < client->requests + client->num_requests;
}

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

void conmon_client_request_table_free(conmon_client *client)
{
	free(client->requests);
	client->requests = NULL;
	client->requests_in_use = 0;
	client->request_start = 0;
}

conmon_request * conmon_client_request_take(conmon_client *client, uint32_t kind)
{
	if (!client->requests || client->requests_in_use >= client->num_requests)
		return NULL;
	for (unsigned int n = 0; n < client->num_requests; n++)
	{
		unsigned int i = (client->request_start + n) % client->num_requests;
		conmon_request *request = &client->requests[i];
		if (request->in_use)
			continue;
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
	if (ccr_is_slot(client, request) && client->requests_in_use > 0)
		client->requests_in_use--;
}

aud_error conmon_client_request_complete(conmon_client *client, conmon_request *request, aud_error result)
{
	if (!request)
		return result;
	if (request->callback)
		request->callback(client, request, result);
	conmon_client_request_free(client, request);
	return result;
}

conmon_request * conmon_client_request_find(conmon_client *client, uint16_t seqnum)
{
	if (!client->requests)
		return NULL;
	for (unsigned int i = 0; i < client->num_requests; i++)
		if (client->requests[i].in_use && client->requests[i].seqnum == seqnum)
			return &client->requests[i];
	return NULL;
}

void conmon_client_request_free_kind(conmon_client *client, uint32_t kind)
{
	if (!client->requests)
		return;
	for (unsigned int i = 0; i < client->num_requests; i++)
		if (client->requests[i].in_use && client->requests[i].kind == kind)
			conmon_client_request_free(client, &client->requests[i]);
}
