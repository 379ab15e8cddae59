/* Walking a DNS-SD TXT record entry by entry. */
#include "browse/db_txt_walk.h"

#include <string.h>

aud_error db_txt_walk(const void *data, size_t len, db_txt_entry_fn fn, void *context)
{
	const unsigned char *p = data;
	size_t pos = 0;
	char entry[DB_TXT_ENTRY_SIZE];

	if (!fn || (!data && len))
		return AUD_ERR_INVALIDPARAMETER;

	while (pos < len)
	{
		/* The length byte comes first; after it pos points at the entry's bytes. */
		size_t n = p[pos++];
		if (n == 0)
			break;
		/* Comparing n with the bytes that remain keeps pos + n from overflowing; a 255-byte entry
		   still fits entry with its NUL. */
		if (n > len - pos)
			return AUD_ERR_INVALIDDATA;
		memcpy(entry, p + pos, n);
		entry[n] = '\0';
		pos += n;

		char *eq = strchr(entry, '=');
		const char *value = NULL;
		if (eq)
		{
			*eq = '\0';
			value = eq + 1;
		}
		aud_error err = fn(context, entry, value);
		if (err != AUD_SUCCESS)
			return err;
	}
	return AUD_SUCCESS;
}
