/* Walking a DNS-SD TXT record entry by entry.
 *
 * A TXT record is a sequence of entries, each one length byte followed by
 * that many bytes. The walk stops at the end of the data or at an entry of
 * length 0. An entry that claims more bytes than remain ends the walk with
 * AUD_ERR_INVALIDDATA; entries before it have been reported already.
 *
 * Each entry is copied into a 256-byte buffer and terminated, so the key and
 * value the callback sees are NUL-terminated texts (a NUL byte inside an
 * entry cuts the text there). The first '=' splits key and value; an entry
 * without '=' is a key with no value (value NULL). */
#ifndef DB_TXT_WALK_H
#define DB_TXT_WALK_H

#include <stddef.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer one entry is copied into (255 bytes and a NUL). */
#define DB_TXT_ENTRY_SIZE 256

/* Called once per entry. value is NULL for an entry without '='. Returning
 * anything but AUD_SUCCESS stops the walk with that result. */
typedef aud_error (*db_txt_entry_fn)(void *context, const char *key, const char *value);

/* Walks len bytes of TXT data. Returns AUD_SUCCESS after the last entry,
 * AUD_ERR_INVALIDDATA for an entry running past the data, the callback's own
 * result if it stopped the walk, or AUD_ERR_INVALIDPARAMETER without a
 * callback, or without data while len is not 0. */
aud_error db_txt_walk(const void *data, size_t len, db_txt_entry_fn fn, void *context);

#ifdef __cplusplus
}
#endif

#endif
