/* Register and Deregister requests (opcodes 0x0300 and 0x0301): deliver, or
 * stop delivering, the ConMon messages of a channel type.
 *   10 u16 channel type (0..8)
 *   12 u16 source (0 = own device, 1 = other devices)
 *   14 u16 port (version 0x1100 and up; 0 from this client)
 * Length 16 from 0x1100, 14 below. */
#ifndef CONMON_LOCAL_REGISTER_H
#define CONMON_LOCAL_REGISTER_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conmon_local_register_request
{
	int do_register; /* 1 for Register, 0 for Deregister */
	uint16_t channel_type;
	uint16_t source;
	uint16_t port; /* 0 below 0x1100 */
} conmon_local_register_request;

/* Builds Register (do_register nonzero) or Deregister. INVALIDPARAMETER for a
 * missing buf or a buffer too small. */
aud_error conmon_local_build_register_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	int do_register, uint16_t channel_type, uint16_t source, uint16_t port, size_t *out_length);

/* Reads a Register or Deregister request (server side). INVALIDPARAMETER for a
 * missing argument; INVALIDDATA for another opcode or a message too short for
 * its version's layout. */
aud_error conmon_local_read_register_request(const void *msg, size_t length, conmon_local_register_request *out);

#ifdef __cplusplus
}
#endif

#endif
