/* Vendor id: 8 opaque octets saying whose message format a ConMon body
 * follows. */
#ifndef CONMON_VENDOR_ID_H
#define CONMON_VENDOR_ID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONMON_VENDOR_ID_SIZE 8

typedef struct conmon_vendor_id
{
	uint8_t data[CONMON_VENDOR_ID_SIZE];
} conmon_vendor_id;

/* The vendor id of the platform-defined messages (the status and control
 * bodies): the octets 41 75 64 69 6E 61 74 65, no terminator. */
extern const uint8_t conmon_platform_vendor_id[CONMON_VENDOR_ID_SIZE];

/* 1 when both ids are equal, else 0 (0 when either is NULL). */
int conmon_vendor_id_equal(const conmon_vendor_id *a, const conmon_vendor_id *b);

/* 1 when id is the platform vendor id, else 0. */
int conmon_vendor_id_is_platform(const conmon_vendor_id *id);

#ifdef __cplusplus
}
#endif

#endif
