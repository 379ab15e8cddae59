/* The local messages that carry one name:
 *  - Set Device Name (0x0200): a 32-byte device name at 10, in the request and
 *    in a successful response;
 *  - Device Name Changed event (0x0501): a 32-byte device name at 10;
 *  - DNS_DOMAIN_NAME_CHANGED event (0x0502): a 256-byte DNS domain name at 10. */
#ifndef CONMON_LOCAL_DEVICE_NAME_H
#define CONMON_LOCAL_DEVICE_NAME_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_local_message_head.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the name of a Set Device Name message or Device Name Changed event
 * into name (32 bytes, at most 31 characters, always NUL-terminated).
 * INVALIDPARAMETER for a missing argument; INVALIDDATA for another opcode or a
 * message without the name's first byte. Bytes of the field beyond the message
 * count as absent. */
aud_error conmon_local_read_device_name(const void *msg, size_t length, char name[CONMON_NAME_SIZE]);

/* Reads the DNS domain name of a DNS_DOMAIN_NAME_CHANGED event (256 bytes, at
 * most 255 characters, always NUL-terminated). Errors as above. */
aud_error conmon_local_read_dns_domain_name(const void *msg, size_t length, char name[CONMON_DNS_DOMAIN_NAME_SIZE]);

/* Builds a 42-byte Set Device Name or Device Name Changed message with the
 * given opcode, seqnum and status (request, response or event).
 * INVALIDPARAMETER for another opcode, a missing buf or a buffer too small. */
aud_error conmon_local_build_device_name(void *buf, size_t size, uint16_t version, uint16_t seqnum, uint16_t opcode,
	uint16_t status, const char *name, size_t *out_length);

/* Builds a 266-byte DNS_DOMAIN_NAME_CHANGED event. */
aud_error conmon_local_build_dns_domain_name_changed(
	void *buf, size_t size, uint16_t version, const char *name, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
