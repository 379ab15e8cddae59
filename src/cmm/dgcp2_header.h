/* The 20-byte DGCP2 header that starts every datagram, big-endian:
 *
 *   0  version       2  length (header + body)   4  sequence number
 *   6  opcode        8  status                   10 client port
 *   12 client identifier (8 bytes)
 */
#ifndef DGCP2_HEADER_H
#define DGCP2_HEADER_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DGCP2_HEADER_SIZE 20u
#define DGCP2_MESSAGE_MAX_SIZE 1472u
#define DGCP2_BODY_MAX_SIZE (DGCP2_MESSAGE_MAX_SIZE - DGCP2_HEADER_SIZE)
#define DGCP2_CLIENT_ID_SIZE 8u

/* Opcodes of the transport itself; users add their own from 0x100 on. */
enum
{
	DGCP2_OPCODE_KEEPALIVE = 0,
	DGCP2_OPCODE_CONNECT = 1,
	DGCP2_OPCODE_DISCONNECT = 2
};

typedef struct dgcp2_header
{
	uint16_t version;
	uint16_t length;
	uint16_t seqnum;
	uint16_t opcode;
	uint16_t status;
	uint16_t client_port;
	uint8_t client_id[DGCP2_CLIENT_ID_SIZE];
} dgcp2_header;

/* Decodes the header at the start of data. INVALIDPARAMETER without data or
 * out, INVALIDDATA when size is below DGCP2_HEADER_SIZE. The length field is
 * not compared with size here (see dgcp2_message_parse). */
aud_error dgcp2_header_read(const void *data, size_t size, dgcp2_header *out);

/* Encodes the header into the first DGCP2_HEADER_SIZE bytes of data.
 * INVALIDPARAMETER without arguments or when size is too small. */
aud_error dgcp2_header_write(const dgcp2_header *header, void *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
