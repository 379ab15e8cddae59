/* Hexadecimal text: the value of one digit, and pairs of digits read as
 * bytes. Shared by the TXT value readers, the show file and the simulator's
 * scenarios, so that every place reads hex the same way. */
#ifndef AUD_HEX_H
#define AUD_HEX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value (0..15) of a hex digit of either case; -1 for any other char. */
int aud_hex_digit(char c);

/* Reads 2 * n hex digits at text into n bytes, high digit first; false at
 * the first char that is not a hex digit (a terminator included: nothing
 * past it is read). out may hold a part of the bytes then. */
bool aud_hex_read_bytes(const char *text, size_t n, uint8_t *out);

#ifdef __cplusplus
}
#endif

#endif
