/* The 20-byte DGCP2 header, read and written big-endian. */
#include "cmm/dgcp2_header.h"

#include <string.h>

#include "cmm/dgcp2_endian.h"

/* Decodes six 16-bit fields at offsets 0 to 10 and copies the identifier from offset 12, which
   fills the 20 bytes. Only size is checked; the length field is decoded as stored and may disagree
   with size. */
aud_error dgcp2_header_read(const void *data, size_t size, dgcp2_header *out)
{
	if (!data || !out)
		return AUD_ERR_INVALIDPARAMETER;
	if (size < DGCP2_HEADER_SIZE)
		return AUD_ERR_INVALIDDATA;
	const uint8_t *p = data;
	out->version = dgcp2_load16(p);
	out->length = dgcp2_load16(p + 2);
	out->seqnum = dgcp2_load16(p + 4);
	out->opcode = dgcp2_load16(p + 6);
	out->status = dgcp2_load16(p + 8);
	out->client_port = dgcp2_load16(p + 10);
	memcpy(out->client_id, p + 12, DGCP2_CLIENT_ID_SIZE);
	return AUD_SUCCESS;
}

/* Uses the same offsets and byte order as dgcp2_header_read, so a header that is written and then
   read gives back the same fields. Nothing past the first 20 bytes is touched. */
aud_error dgcp2_header_write(const dgcp2_header *header, void *data, size_t size)
{
	if (!header || !data || size < DGCP2_HEADER_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	uint8_t *p = data;
	dgcp2_store16(p, header->version);
	dgcp2_store16(p + 2, header->length);
	dgcp2_store16(p + 4, header->seqnum);
	dgcp2_store16(p + 6, header->opcode);
	dgcp2_store16(p + 8, header->status);
	dgcp2_store16(p + 10, header->client_port);
	memcpy(p + 12, header->client_id, DGCP2_CLIENT_ID_SIZE);
	return AUD_SUCCESS;
}
