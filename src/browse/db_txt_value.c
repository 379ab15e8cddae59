/* The value forms of the device TXT records: versions, identifiers and
 * numbers, each parser writing its result only when the value is accepted. */
#include "browse/db_txt_value.h"

#include <string.h>

#include "aud/aud_hex.h"

static int is_digit(char c)
{
	return c >= '0' && c <= '9';
}

static int is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/* Reads decimal digits at *p (at least one) up to max; advances *p. */
static int read_decimal(const char **p, uint32_t max, uint32_t *out)
{
	const char *s = *p;
	uint32_t v = 0;
	if (!is_digit(*s))
		return 0;
	while (is_digit(*s))
	{
		uint32_t d = (uint32_t)(*s - '0');
		if (v > (max - d) / 10)
			return 0;
		v = v * 10 + d;
		s++;
	}
	*p = s;
	*out = v;
	return 1;
}

/* "a.b.c": the numbers that are there, up to the first character that does
 * not continue the form; the rest of the text (a suffix such as "-beta", a
 * fourth number, a trailing blank) is ignored and missing fields stay 0.
 * Only text that does not start with a digit, and a number too large for
 * its field, are rejected. */
aud_error db_txt_parse_version(const char *value, db_version *out)
{
	static const uint32_t max[3] = {0xff, 0xff, 0xffff};
	uint32_t field[3] = {0, 0, 0};
	const char *s = value ? value : "";

	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	if (*s)
	{
		if (!read_decimal(&s, max[0], &field[0]))
			return AUD_ERR_INVALIDDATA;
		for (int i = 1; i < 3 && s[0] == '.' && is_digit(s[1]); i++)
		{
			s++;
			if (!read_decimal(&s, max[i], &field[i]))
				return AUD_ERR_INVALIDDATA;
		}
	}
	out->major = (uint8_t)field[0];
	out->minor = (uint8_t)field[1];
	out->build = (uint16_t)field[2];
	return AUD_SUCCESS;
}

aud_error db_txt_parse_id8(const char *value, uint8_t out[8])
{
	uint8_t id[8] = {0};
	const char *s = value ? value : "";

	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	if (s[0] == '_')
	{
		size_t n = strlen(s + 1);
		if (n % 2 || n > 16 || !aud_hex_read_bytes(s + 1, n / 2, id))
			return AUD_ERR_INVALIDDATA;
	}
	else
	{
		size_t n = strlen(s);
		if (n > 8)
			return AUD_ERR_INVALIDDATA;
		memcpy(id, s, n);
	}
	memcpy(out, id, 8);
	return AUD_SUCCESS;
}

aud_error db_txt_parse_id16(const char *value, uint8_t out[8])
{
	uint8_t id[8];
	const char *s = value ? value : "";

	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	while (is_space(*s))
		s++;
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	if (!aud_hex_read_bytes(s, 8, id))
		return AUD_ERR_INVALIDDATA;
	s += 16;
	while (is_space(*s))
		s++;
	if (*s)
		return AUD_ERR_INVALIDDATA;
	memcpy(out, id, 8);
	return AUD_SUCCESS;
}

aud_error db_txt_parse_quad(const char *value, uint8_t out[4])
{
	uint8_t q[4];
	const char *s = value ? value : "";

	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	for (int i = 0; i < 4; i++)
	{
		uint32_t v;
		if (i && *s++ != '.')
			return AUD_ERR_INVALIDDATA;
		if (!read_decimal(&s, 255, &v))
			return AUD_ERR_INVALIDDATA;
		q[i] = (uint8_t)v;
	}
	if (*s)
		return AUD_ERR_INVALIDDATA;
	memcpy(out, q, 4);
	return AUD_SUCCESS;
}

aud_error db_txt_parse_decimal(const char *value, uint32_t max, uint32_t *out)
{
	const char *s = value ? value : "";
	uint32_t v;

	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	if (!read_decimal(&s, max, &v) || *s)
		return AUD_ERR_INVALIDDATA;
	*out = v;
	return AUD_SUCCESS;
}

aud_error db_txt_parse_hex32(const char *value, uint32_t *out)
{
	const char *s = value ? value : "";
	uint32_t v = 0;

	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s += 2;
	if (!*s)
		return AUD_ERR_INVALIDDATA;
	for (; *s; s++)
	{
		int d = aud_hex_digit(*s);
		if (d < 0 || v > 0x0fffffffu)
			return AUD_ERR_INVALIDDATA;
		v = v << 4 | (uint32_t)d;
	}
	*out = v;
	return AUD_SUCCESS;
}

aud_error db_txt_copy_text(const char *value, char *out, size_t size)
{
	const char *s = value ? value : "";

	if (!out || size == 0)
		return AUD_ERR_INVALIDPARAMETER;
	size_t n = strlen(s);
	if (n > size - 1)
		n = size - 1;
	memcpy(out, s, n);
	out[n] = '\0';
	return AUD_SUCCESS;
}
