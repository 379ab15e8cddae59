/* Building a DNS-SD TXT record, for publishers of device adverts (the
 * simulator, tests). The result is the wire form DNSServiceRegister takes:
 * entries of one length byte followed by "key=value" (or "key").
 *
 *   db_txt_builder * b;
 *   db_txt_builder_new(&b);
 *   db_txt_builder_add(b, DB_TXT_KEY_ID, "0011223344556677");
 *   db_txt_builder_add(b, DB_TXT_KEY_PROCESS, "0");
 *   DNSServiceRegister(..., db_txt_builder_get_length(b),
 *                      db_txt_builder_get_data(b), ...);
 *   db_txt_builder_delete(b);
 *
 * The keys and their value forms are listed in browse/db_txt_keys.h. */
#ifndef DB_TXT_BUILDER_H
#define DB_TXT_BUILDER_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct db_txt_builder db_txt_builder;

/* Longest TXT record the builder makes (DNS-SD's 16-bit TXT length). */
#define DB_TXT_BUILDER_MAX 65535

aud_error db_txt_builder_new(db_txt_builder **out);
void db_txt_builder_delete(db_txt_builder *b);

/* Appends "key=value", or "key" alone when value is NULL. The key must be
 * non-empty and hold no '='; the entry must fit 255 bytes
 * (AUD_ERR_INVALIDPARAMETER) and the record 65535 bytes (AUD_ERR_RANGE). */
aud_error db_txt_builder_add(db_txt_builder *b, const char *key, const char *value);

/* Appends "key=" and len raw bytes (for binary values). */
aud_error db_txt_builder_add_bytes(db_txt_builder *b, const char *key, const void *value, size_t len);

/* Appends the two-digit hex form of 8 bytes after "_": the 8-byte
 * identifier form ("mf", "model", "vid") for binary identifiers. */
aud_error db_txt_builder_add_id8_hex(db_txt_builder *b, const char *key, const uint8_t id[8]);

/* The record so far (NULL and 0 while empty). */
const void *db_txt_builder_get_data(const db_txt_builder *b);
uint16_t db_txt_builder_get_length(const db_txt_builder *b);

#ifdef __cplusplus
}
#endif

#endif
