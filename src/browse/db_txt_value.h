/* The value forms of the device TXT records.
 *
 * Each parser reads a NUL-terminated value (NULL counts as the empty value)
 * and writes its result only when the value is accepted; a rejected value
 * returns AUD_ERR_INVALIDDATA and leaves the output untouched.
 *
 *   version     "%u.%u.%u": a (0-255), b (0-255), c (0-65535); missing
 *               fields stay 0, "" gives 0.0.0; text that does not start with
 *               a digit, a field out of range, or anything after the third
 *               field is rejected.
 *   id8         8-byte identifier: "_" and an even number (at most 16) of
 *               hex digits, two per byte, the rest zero; otherwise at most 8
 *               characters taken as bytes and zero-padded; "" is all zeros.
 *   id16        exactly 16 hex digits, optionally after white space and
 *               "0x", read as 8 bytes in order; trailing white space only.
 *   quad        "%u.%u.%u.%u", four numbers 0-255, nothing after them.
 *   decimal     unsigned decimal digits only, at most max.
 *   hex32       unsigned hexadecimal digits (optionally after "0x"), at most
 *               0xffffffff.
 *   text        copied and cut to the destination's size. */
#ifndef DB_TXT_VALUE_H
#define DB_TXT_VALUE_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A three-part version as the TXT records carry it. */
typedef struct db_version
{
	uint8_t major;
	uint8_t minor;
	uint16_t build;
} db_version;

aud_error db_txt_parse_version(const char *value, db_version *out);
aud_error db_txt_parse_id8(const char *value, uint8_t out[8]);
aud_error db_txt_parse_id16(const char *value, uint8_t out[8]);
aud_error db_txt_parse_quad(const char *value, uint8_t out[4]);
aud_error db_txt_parse_decimal(const char *value, uint32_t max, uint32_t *out);
aud_error db_txt_parse_hex32(const char *value, uint32_t *out);

/* Copies value (NULL = "") into out, cut to size - 1 characters; size 0
 * gives AUD_ERR_INVALIDPARAMETER. Never rejects the text itself. */
aud_error db_txt_copy_text(const char *value, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
