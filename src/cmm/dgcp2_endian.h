/* Big-endian loads and stores for the DGCP2 wire format (internal). */
#ifndef DGCP2_ENDIAN_H
#define DGCP2_ENDIAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads two bytes as one big-endian value: bytes 0x12, 0x34 give 0x1234. The caller must supply at
   least two readable bytes. */
static inline uint16_t dgcp2_load16(const uint8_t *p)
{
	return (uint16_t)(((uint16_t)p[0] << 8) | p[1]);
}

/* Each byte is widened to uint32_t before shifting, so the shift by 24 of the first byte stays
   unsigned. */
static inline uint32_t dgcp2_load32(const uint8_t *p)
{
	return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

/* Writes the high byte first, so 0x1234 becomes 0x12 then 0x34, and dgcp2_load16 reads it back
   unchanged. */
static inline void dgcp2_store16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)(v >> 8);
	p[1] = (uint8_t)v;
}

static inline void dgcp2_store32(uint8_t *p, uint32_t v)
{
	p[0] = (uint8_t)(v >> 24);
	p[1] = (uint8_t)(v >> 16);
	p[2] = (uint8_t)(v >> 8);
	p[3] = (uint8_t)v;
}

#ifdef __cplusplus
}
#endif

#endif
