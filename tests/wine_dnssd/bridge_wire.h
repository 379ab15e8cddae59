/* The messages between the stand-in DNS-SD library (dnssd_standin.c, loaded
 * by the Windows program under Wine) and its bridge to avahi-daemon
 * (dnssd_bridge.c, on Linux). Every operation is one loopback TCP connection
 * of its own.
 *
 * Each message is a frame: its length (2 bytes) and that many bytes. Numbers
 * are big-endian; a string is its length (2 bytes) and its bytes, with no
 * NUL. In order on a connection:
 *
 *   request (library -> bridge, once):
 *     u8 operation (BRIDGE_OP_*), u32 interface index,
 *     str instance name (empty for a browse), str service type, str domain
 *   answer (bridge -> library, once):
 *     i32 DNS-SD error (0: the operation runs; else the connection ends)
 *   browse reply (bridge -> library, any number):
 *     u32 flags, u32 interface index, i32 error,
 *     str instance name, str service type, str domain
 *   resolve reply (bridge -> library, any number):
 *     u32 flags, u32 interface index, i32 error,
 *     str full name, str host target, u16 port, str TXT record (wire form)
 *
 * The library ends an operation by closing its connection; the bridge ends
 * every connection when it or its daemon goes away. */
#ifndef QUEN_BRIDGE_WIRE_H
#define QUEN_BRIDGE_WIRE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The bridge's loopback port, unless QUEN_DNSSD_PORT names another. */
#define BRIDGE_DEFAULT_PORT 8860
#define BRIDGE_PORT_VARIABLE "QUEN_DNSSD_PORT"

#define BRIDGE_OP_BROWSE 1u
#define BRIDGE_OP_RESOLVE 2u

#define BRIDGE_FRAME_HEAD 2u
#define BRIDGE_FRAME_MAX 65535u
/* Longest string other than the TXT record: an escaped full name. */
#define BRIDGE_NAME_MAX 1009u

/* DNS-SD error numbers used on the wire. */
#define BRIDGE_ERR_NONE 0
#define BRIDGE_ERR_UNKNOWN (-65537)
#define BRIDGE_ERR_BAD_PARAM (-65540)
#define BRIDGE_ERR_SERVICE_NOT_RUNNING (-65563)

/* A frame being written: ok turns false once something does not fit. */
typedef struct
{
	uint8_t bytes[BRIDGE_FRAME_HEAD + BRIDGE_FRAME_MAX];
	size_t len;
	bool ok;
} bridge_writer;

static inline void bridge_writer_begin(bridge_writer *w)
{
	w->len = BRIDGE_FRAME_HEAD;
	w->ok = true;
}

static inline void bridge_put(bridge_writer *w, const void *data, size_t n)
{
	if (!w->ok || n > sizeof w->bytes - w->len)
	{
		w->ok = false;
		return;
	}
	memcpy(w->bytes + w->len, data, n);
	w->len += n;
}

static inline void bridge_put_u8(bridge_writer *w, uint8_t v)
{
	bridge_put(w, &v, 1);
}

static inline void bridge_put_u16(bridge_writer *w, uint16_t v)
{
	uint8_t b[2] = {(uint8_t)(v >> 8), (uint8_t)v};
	bridge_put(w, b, sizeof b);
}

static inline void bridge_put_u32(bridge_writer *w, uint32_t v)
{
	uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
	bridge_put(w, b, sizeof b);
}

static inline void bridge_put_bytes(bridge_writer *w, const void *data, size_t n)
{
	if (n > UINT16_MAX)
	{
		w->ok = false;
		return;
	}
	bridge_put_u16(w, (uint16_t)n);
	bridge_put(w, data, n);
}

static inline void bridge_put_str(bridge_writer *w, const char *s)
{
	bridge_put_bytes(w, s ? s : "", s ? strlen(s) : 0);
}

/* Writes the frame's length; false if it did not fit. */
static inline bool bridge_writer_end(bridge_writer *w)
{
	if (!w->ok)
		return false;
	size_t body = w->len - BRIDGE_FRAME_HEAD;
	w->bytes[0] = (uint8_t)(body >> 8);
	w->bytes[1] = (uint8_t)body;
	return true;
}

/* A frame's body being read: nothing outside its len bytes is read; ok
 * turns false at the first field that does not fit. */
typedef struct
{
	const uint8_t *p;
	size_t left;
	bool ok;
} bridge_reader;

static inline bridge_reader bridge_reader_of(const void *body, size_t len)
{
	bridge_reader r = {body, len, true};
	return r;
}

static inline const uint8_t *bridge_take(bridge_reader *r, size_t n)
{
	if (!r->ok || n > r->left)
	{
		r->ok = false;
		return NULL;
	}
	const uint8_t *at = r->p;
	r->p += n;
	r->left -= n;
	return at;
}

static inline uint8_t bridge_get_u8(bridge_reader *r)
{
	const uint8_t *b = bridge_take(r, 1);
	return b ? b[0] : 0;
}

static inline uint16_t bridge_get_u16(bridge_reader *r)
{
	const uint8_t *b = bridge_take(r, 2);
	return b ? (uint16_t)((b[0] << 8) | b[1]) : 0;
}

static inline uint32_t bridge_get_u32(bridge_reader *r)
{
	const uint8_t *b = bridge_take(r, 4);
	return b ? ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3] : 0;
}

/* Bytes of a string, pointing into the body. */
static inline const uint8_t *bridge_get_bytes(bridge_reader *r, uint16_t *len)
{
	*len = bridge_get_u16(r);
	const uint8_t *b = bridge_take(r, *len);
	if (!b)
		*len = 0;
	return b;
}

/* A string copied into out (size bytes, NUL-terminated); one that does not
 * fit, or holds a NUL, fails the reader. */
static inline void bridge_get_str(bridge_reader *r, char *out, size_t size)
{
	uint16_t len = 0;
	const uint8_t *b = bridge_get_bytes(r, &len);
	out[0] = '\0';
	if (!r->ok)
		return;
	if (len >= size || memchr(b, 0, len))
	{
		r->ok = false;
		return;
	}
	memcpy(out, b, len);
	out[len] = '\0';
}

#endif
