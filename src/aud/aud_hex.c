/* Hexadecimal digits and bytes written as pairs of them. */
#include "aud/aud_hex.h"

/* For example, 'c' and 'C' both give 12, and 'g' gives -1. */
int aud_hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

bool aud_hex_read_bytes(const char *text, size_t n, uint8_t *out)
{
	for (size_t i = 0; i < n; i++)
	{
		int high = aud_hex_digit(text[2 * i]);
		int low = high < 0 ? -1 : aud_hex_digit(text[2 * i + 1]);
		if (high < 0 || low < 0)
			return false;
		/* For "4f", high 4 and low 15 give (4 << 4) | 15, which is 0x4F. */
		out[i] = (uint8_t)(high << 4 | low);
	}
	return true;
}
