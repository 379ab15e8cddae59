/* Byte-level helpers shared by the message codecs of this folder (not part of
 * the public interface).
 *
 * Local messages are in the host's byte order; ConMon heads and bodies are
 * big-endian. Every accessor reads or writes exactly the bytes it names; the
 * callers check the bounds first. */
#ifndef CONMON_WIRE_H
#define CONMON_WIRE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline uint16_t cw_host16(const uint8_t *p)
{
	uint16_t v;
	memcpy(&v, p, sizeof v);
	return v;
}

static inline uint32_t cw_host32(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, sizeof v);
	return v;
}

static inline void cw_put_host16(uint8_t *p, uint16_t v)
{
	memcpy(p, &v, sizeof v);
}

static inline void cw_put_host32(uint8_t *p, uint32_t v)
{
	memcpy(p, &v, sizeof v);
}

static inline uint16_t cw_be16(const uint8_t *p)
{
	return (uint16_t)((p[0] << 8) | p[1]);
}

static inline uint32_t cw_be32(const uint8_t *p)
{
	return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static inline void cw_put_be16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)(v >> 8);
	p[1] = (uint8_t)v;
}

static inline void cw_put_be32(uint8_t *p, uint32_t v)
{
	p[0] = (uint8_t)(v >> 24);
	p[1] = (uint8_t)(v >> 16);
	p[2] = (uint8_t)(v >> 8);
	p[3] = (uint8_t)v;
}

/* Writes a local message head (host order) at p: version, length, seqnum,
 * opcode, status. The caller has checked that 10 bytes fit. */
static inline void cw_put_local_head(
	uint8_t *p, uint16_t version, size_t length, uint16_t seqnum, uint16_t opcode, uint16_t status)
{
	cw_put_host16(p, version);
	cw_put_host16(p + 2, (uint16_t)length);
	cw_put_host16(p + 4, seqnum);
	cw_put_host16(p + 6, opcode);
	cw_put_host16(p + 8, status);
}

/* True when the field [offset, offset + width) lies inside length bytes. */
static inline int cw_fits(size_t length, size_t offset, size_t width)
{
	return offset <= length && width <= length - offset;
}

/* Length of the text at src (at most max bytes, never past the NUL); max when
 * no NUL is among the first max bytes. */
static inline size_t cw_text_length(const uint8_t *src, size_t max)
{
	const void *nul = memchr(src, 0, max);
	return nul ? (size_t)((const uint8_t *)nul - src) : max;
}

/* Copies a received text field of field_size bytes (only the first avail of
 * them lie inside the message) into dst of dst_size bytes: at most
 * dst_size - 1 characters, always NUL-terminated, the rest of dst zeroed. */
static inline void cw_read_text(char *dst, size_t dst_size, const uint8_t *src, size_t field_size, size_t avail)
{
	size_t max = field_size < avail ? field_size : avail;
	size_t n = cw_text_length(src, max);
	if (n > dst_size - 1)
		n = dst_size - 1;
	memset(dst, 0, dst_size);
	memcpy(dst, src, n);
}

/* Writes text (NULL = empty) into a field of field_size bytes: at most
 * field_size - 1 characters, zero-padded. Returns the characters written. */
static inline size_t cw_write_text(uint8_t *dst, size_t field_size, const char *text)
{
	size_t n = 0;
	memset(dst, 0, field_size);
	if (text)
		while (n < field_size - 1 && text[n])
		{
			dst[n] = (uint8_t)text[n];
			n++;
		}
	return n;
}

#ifdef __cplusplus
}
#endif

#endif
