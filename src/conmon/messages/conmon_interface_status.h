/* INTERFACE_STATUS body (fields read here):
 *   8 u16 interface count
 *   12 + 28 * i  28-byte interface record i; within it, 12: the IPv4 address
 *   (4 bytes in network order). Record 0 is the primary interface. */
#ifndef CONMON_INTERFACE_STATUS_H
#define CONMON_INTERFACE_STATUS_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INTERFACE_STATUS_RECORDS_OFFSET 12
#define INTERFACE_STATUS_RECORD_SIZE 28
#define INTERFACE_RECORD_ADDRESS_OFFSET 12

/* The interface count (INVALIDDATA when the body is shorter than 10 bytes). */
aud_error interface_status_count(const void *body, size_t length, uint16_t *count);

/* Pointer to record index (28 bytes), or NULL when index >= the count or the
 * record is not wholly inside the body. */
const uint8_t *interface_status_record(const void *body, size_t length, uint16_t index);

/* The 4 address bytes of a record returned by interface_status_record, as
 * stored (network order, usable as an in_addr value without conversion).
 * INVALIDPARAMETER for a missing argument. */
aud_error interface_record_address(const uint8_t *record, uint32_t *address);

/* Builds an INTERFACE_STATUS (device side) with count records, record i
 * carrying addresses[i] (network order, as stored); other bytes zero.
 * INVALIDPARAMETER for a missing argument or a buffer too small. */
aud_error interface_status_body_build(
	void *body, size_t size, uint16_t body_version, uint16_t count, const uint32_t *addresses, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
