/* Building a DNS-SD TXT record for a device advert. */
#include "browse/db_txt_builder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Holds the record in wire form: data has cap bytes allocated, of which the first len are written
   entries; calloc leaves all three empty until the first append. */
struct db_txt_builder
{
	uint8_t *data;
	size_t len;
	size_t cap;
};

aud_error db_txt_builder_new(db_txt_builder **out)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = calloc(1, sizeof **out);
	return *out ? AUD_SUCCESS : AUD_ERR_NOMEMORY;
}

void db_txt_builder_delete(db_txt_builder *b)
{
	if (!b)
		return;
	free(b->data);
	free(b);
}

/* Shared by both add calls; has_value 0 writes the bare key with no '='. The entry length n
   excludes its own length byte, so "id=0" gives n 4 and grows len by 5. */
static aud_error append(db_txt_builder *b, const char *key, const void *value, size_t vlen, int has_value)
{
	if (!b || !key || !*key || strchr(key, '=') || (has_value && vlen && !value))
		return AUD_ERR_INVALIDPARAMETER;
	size_t klen = strlen(key);
	size_t n = klen + (has_value ? 1 + vlen : 0);
	if (n > 255)
		return AUD_ERR_INVALIDPARAMETER;
	if (b->len + 1 + n > DB_TXT_BUILDER_MAX)
		return AUD_ERR_RANGE;
	if (b->len + 1 + n > b->cap)
	{
		/* Growth starts at 256 and doubles until the entry fits, so a 300-byte need on an empty
		   builder goes 256 then 512. A failed realloc leaves data, len and cap as they were. */
		size_t cap = b->cap ? b->cap * 2 : 256;
		while (cap < b->len + 1 + n)
			cap *= 2;
		uint8_t *p = realloc(b->data, cap);
		if (!p)
			return AUD_ERR_NOMEMORY;
		b->data = p;
		b->cap = cap;
	}
	uint8_t *w = b->data + b->len;
	*w++ = (uint8_t)n;
	memcpy(w, key, klen);
	w += klen;
	if (has_value)
	{
		*w++ = '=';
		if (vlen)
			memcpy(w, value, vlen);
	}
	b->len += 1 + n;
	return AUD_SUCCESS;
}

aud_error db_txt_builder_add(db_txt_builder *b, const char *key, const char *value)
{
	return append(b, key, value, value ? strlen(value) : 0, value != NULL);
}

aud_error db_txt_builder_add_bytes(db_txt_builder *b, const char *key, const void *value, size_t len)
{
	return append(b, key, value, len, 1);
}

aud_error db_txt_builder_add_id8_hex(db_txt_builder *b, const char *key, const uint8_t id[8])
{
	/* Holds '_', 16 hex digits and the NUL, 18 bytes; each snprintf writes two digits and a NUL
	   that the next pass overwrites. */
	char text[18];
	if (!id)
		return AUD_ERR_INVALIDPARAMETER;
	text[0] = '_';
	for (int i = 0; i < 8; i++)
		snprintf(text + 1 + 2 * i, 3, "%02x", id[i]);
	return db_txt_builder_add(b, key, text);
}

const void *db_txt_builder_get_data(const db_txt_builder *b)
{
	/* Gives NULL while no entry has been written. */
	return b && b->len ? b->data : NULL;
}

/* The cast cannot cut, since append keeps len at most DB_TXT_BUILDER_MAX. */
uint16_t db_txt_builder_get_length(const db_txt_builder *b)
{
	return b ? (uint16_t)b->len : 0;
}
