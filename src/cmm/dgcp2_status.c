/* DGCP2 status values: their names and the errors a response status gives. */
#include "cmm/dgcp2_status.h"

#include <stddef.h>

/* One table row: a status value, its printable name and the aud_error that a response carrying
   that status maps to. */
typedef struct dgcp2_status_entry
{
	uint16_t status;
	const char *name;
	aud_error error;
} dgcp2_status_entry;

/* The table is searched front to back, so if a value appeared twice the first row would win. Rows
   named "?" still map to a specific error, unlike values that are absent from the table. */
static const dgcp2_status_entry k_statuses[] = {
	{DGCP2_STATUS_REQUEST, "Request", AUD_SUCCESS},
	{DGCP2_STATUS_RESPONSE, "Response", AUD_SUCCESS},
	{DGCP2_STATUS_EVENT, "Event", AUD_SUCCESS},
	{16, "?", AUD_ERR_VERSION},
	{20, "?", AUD_ERR_VERSION},
	{21, "?", AUD_ERR_VERSION},
	{22, "?", AUD_ERR_VERSION},
	{32, "?", AUD_ERR_MSGSIZE},
	{33, "?", AUD_ERR_MSGSIZE},
	{34, "?", AUD_ERR_MSGSIZE},
	{35, "?", AUD_ERR_MSGSIZE},
	{DGCP2_STATUS_OPCODE_ERROR, "Opcode error", AUD_ERR_INVALIDDATA},
	{DGCP2_STATUS_UNRECOGNISED_OPCODE, "Unrecognised opcode", AUD_ERR_INVALIDDATA},
	{DGCP2_STATUS_UNSUPPORTED_OPCODE, "Unsupported opcode", AUD_ERR_NOTSUPPORTED},
	{64, "?", AUD_ERR_INVALIDDATA},
	{DGCP2_STATUS_SERVER_ERROR, "Server error", AUD_ERR_SYSTEM},
	{DGCP2_STATUS_NOT_CONNECTED, "Not connected", AUD_ERR_NOTCONN},
	{DGCP2_STATUS_TOO_MANY_CLIENTS, "Too many clients", AUD_ERR_NOBUFS},
	{DGCP2_STATUS_INVALID_API, "Invalid API", AUD_ERR_INVALIDDATA},
	{DGCP2_STATUS_INVALID_DATA, "Invalid Data", AUD_ERR_INVALIDDATA},
	{DGCP2_STATUS_INVALID_STATE, "Invalid State", AUD_ERR_INVALIDSTATE},
	{DGCP2_STATUS_SYSTEM_ERROR, "System error", AUD_ERR_SYSTEM},
};

/* Linear scan of the table; returns NULL when no row matches. */
static const dgcp2_status_entry *dgcp2_status_find(uint16_t status)
{
	for (size_t i = 0; i < sizeof k_statuses / sizeof k_statuses[0]; i++)
		if (k_statuses[i].status == status)
			return &k_statuses[i];
	return NULL;
}

/* A row named "?" and an absent status both give "?", so the name alone cannot tell them apart. */
const char *dgcp2_status_name(uint16_t status)
{
	const dgcp2_status_entry *e = dgcp2_status_find(status);
	return e ? e->name : "?";
}

/* Example: 48 has a row and gives INVALIDDATA, while 3 has no row and falls back to SYSTEM. */
aud_error dgcp2_status_to_error(uint16_t status)
{
	const dgcp2_status_entry *e = dgcp2_status_find(status);
	return e ? e->error : AUD_ERR_SYSTEM;
}
