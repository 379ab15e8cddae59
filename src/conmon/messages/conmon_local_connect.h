/* Connect request and response (opcode 0x0100).
 *
 * Request (host order):
 *   10 32 bytes client name, NUL-terminated
 *   42 u16      timeout (version 0x1400 and up): 10 under auto-connect, else 0
 * Length 44 from version 0x1400; below, the message ends right after the
 * name's NUL (10 + name length + 1).
 *
 * Response, version 0x1200 and up:
 *   10 u16 server flags, 12 32-byte device name, 44 256-byte DNS domain name,
 *  300 8-byte own device id, 308 u16 own process id, 310 u16 record count,
 *  312 u16 record size, 314 u16 offset of the first record,
 *  316 u32 and 320 u32 two further values (version 0x1400 and up).
 * Below 0x1200:
 *   12 32-byte device name, 44 8-byte device id, 52 u16 process id,
 *   54 u16 record count, 56 88-byte records (old layout).
 * See conmon_networks.h for the records. */
#ifndef CONMON_LOCAL_CONNECT_H
#define CONMON_LOCAL_CONNECT_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_instance_id.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_networks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the Connect request from version 0x1400. */
#define CONMON_LOCAL_CONNECT_REQUEST_SIZE 44
/* Timeout value of a Connect made with auto-connect on. */
#define CONMON_LOCAL_CONNECT_TIMEOUT_AUTO 10
/* Fixed part of the Connect response: from 0x1200 (records follow at 324 when
 * built here; 316..323 are unused below 0x1400), and below 0x1200. */
#define CONMON_LOCAL_CONNECT_RESPONSE_SIZE 324
#define CONMON_LOCAL_CONNECT_RESPONSE_OLD_SIZE 56

typedef struct conmon_local_connect_request
{
	char client_name[CONMON_NAME_SIZE]; /* always NUL-terminated */
	int has_timeout;                    /* 1 when the message carries the timeout field */
	uint16_t timeout;
} conmon_local_connect_request;

typedef struct conmon_local_connect_response
{
	uint16_t server_flags;                             /* 0 below 0x1200 */
	char device_name[CONMON_NAME_SIZE];                /* always NUL-terminated */
	char dns_domain_name[CONMON_DNS_DOMAIN_NAME_SIZE]; /* empty below 0x1200 */
	conmon_instance_id instance_id;                    /* the client's own */
	uint32_t additional[2];                            /* 0 below 0x1400; stored, not interpreted */
	conmon_networks networks;
} conmon_local_connect_response;

/* Builds a Connect request with the given version and seqnum (0 = for the
 * sender to assign). The name (NULL = empty) is cut to 31 characters. From
 * 0x1400: 44 bytes, name zero-padded, then the timeout; below: ends after the
 * name's NUL. INVALIDPARAMETER for a missing buf or a buffer too small. */
aud_error conmon_local_build_connect_request(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	const char *client_name, uint16_t timeout, size_t *out_length);

/* Reads a Connect request (server side). The name is taken up to its NUL
 * within the 32-byte field and within the message; the timeout is read from
 * version 0x1400 when the message holds it.
 * INVALIDPARAMETER for a missing argument; INVALIDDATA when msg is not a
 * Connect or has no name byte. */
aud_error conmon_local_read_connect_request(const void *msg, size_t length, conmon_local_connect_request *out);

/* Reads a Connect response in the layout of its version into out (cleared
 * first). INVALIDPARAMETER for a missing argument; INVALIDDATA when msg is not
 * a Connect or is shorter than the fixed part (316 bytes from 0x1200, 56
 * below). The two further values are read from 0x1400 when the message holds
 * them; interface records as in conmon_networks.h. */
aud_error conmon_local_read_connect_response(const void *msg, size_t length, conmon_local_connect_response *out);

/* Builds a Connect response (server side) with status "Response" in the layout
 * of version: from 0x1200 the 324-byte fixed part (316..323 zero below 0x1400)
 * then networks.count 36-byte records at 324; below, 56 bytes then 88-byte
 * records. INVALIDPARAMETER for a missing argument, a count above 2 or a
 * buffer too small. */
aud_error conmon_local_build_connect_response(void *buf, size_t size, uint16_t version, uint16_t seqnum,
	const conmon_local_connect_response *response, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
