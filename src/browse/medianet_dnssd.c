/* The parts of the DNS-SD operations that are the same on every platform:
 * the TXT look-ups. */
#include "browse/medianet_dnssd.h"

#include <stddef.h>
#include <string.h>

static unsigned char ascii_lower(unsigned char c)
{
	return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

/* Whether the entry's key (its bytes up to the first '=') is key. */
static bool entry_has_key(const unsigned char *entry, size_t len, const char *key, size_t key_len)
{
	if (len < key_len || (len > key_len && entry[key_len] != '='))
		return false;
	for (size_t i = 0; i < key_len; i++)
		if (ascii_lower(entry[i]) != ascii_lower((unsigned char)key[i]))
			return false;
	return true;
}

/* The first entry of key: its bytes and length, or NULL. */
static const unsigned char *find_entry(const void *txt, uint16_t txt_len, const char *key, size_t *entry_len)
{
	const unsigned char *p = txt;
	const unsigned char *end = p + txt_len;
	size_t key_len = strlen(key);

	if (!txt || key_len == 0 || strchr(key, '='))
		return NULL;
	while (p < end)
	{
		size_t len = *p++;
		if (len == 0 || len > (size_t)(end - p))
			return NULL;
		if (entry_has_key(p, len, key, key_len))
		{
			*entry_len = len;
			return p;
		}
		p += len;
	}
	return NULL;
}

aud_error medianet_dnssd_txt_get_value(
	const void *txt, uint16_t txt_len, const char *key, const void **value, uint8_t *value_len)
{
	if (!key || !value || !value_len || (!txt && txt_len))
		return AUD_ERR_INVALIDPARAMETER;
	size_t len = 0;
	const unsigned char *entry = find_entry(txt, txt_len, key, &len);
	size_t key_len = strlen(key);
	if (!entry || len == key_len)
		return AUD_ERR_NOTFOUND;
	*value = entry + key_len + 1;
	*value_len = (uint8_t)(len - key_len - 1);
	return AUD_SUCCESS;
}

int medianet_dnssd_txt_contains_key(const void *txt, uint16_t txt_len, const char *key)
{
	size_t len = 0;
	return key && find_entry(txt, txt_len, key, &len) != NULL;
}
