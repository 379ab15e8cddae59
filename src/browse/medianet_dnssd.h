/* One DNS-SD operation (a browse or a resolve) of the platform DNS-SD
 * library, tied into the event loop.
 *
 * Creating the operation asks the library for it, takes the reference's
 * socket and registers it with the event loop as a read handler (add only).
 * The handler given here is called when the socket is readable; it must not
 * call the library itself, but remember the socket and later, outside the
 * socket dispatch, call medianet_dnssd_process, which runs the reply
 * callbacks. Reply callbacks may delete any operation, their own included.
 *
 * Every library failure (a non-zero result of a call) gives
 * AUD_ERR_DNSSDFAIL, with the library's error number in *out_dns_error when
 * asked. A failed call leaves nothing behind. When the DNS-SD daemon is not
 * running, creating a browse fails this way; nothing blocks. */
#ifndef MEDIANET_DNSSD_H
#define MEDIANET_DNSSD_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_socket.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Browse reply flag: set for an appearing instance, clear for a leaving one. */
#define MEDIANET_DNSSD_FLAG_ADD 0x2u

/* Room for an escaped full service name and its NUL. */
#define MEDIANET_DNSSD_FULL_NAME_SIZE 1009

/* DNS-SD record type and class of the reconfirmed PTR record. */
#define MEDIANET_DNSSD_TYPE_PTR 12
#define MEDIANET_DNSSD_CLASS_IN 1

typedef struct medianet_dnssd medianet_dnssd;

typedef void (*medianet_dnssd_browse_reply)(medianet_dnssd * op, uint32_t flags, uint32_t if_index,
	int32_t dns_error, const char * name, const char * type, const char * domain, void * context);

/* port is in network byte order, as the library delivers it. */
typedef void (*medianet_dnssd_resolve_reply)(medianet_dnssd * op, uint32_t flags, uint32_t if_index,
	int32_t dns_error, const char * full_name, const char * host_target, uint16_t port,
	uint16_t txt_len, const unsigned char * txt, void * context);

/* Register reply: name is the registered instance name (the DNS-SD service
 * may have renamed it after a conflict). */
typedef void (*medianet_dnssd_register_reply)(medianet_dnssd * op, uint32_t flags, int32_t dns_error,
	const char * name, const char * type, const char * domain, void * context);

/* Browses for type in the domain "local" on all interfaces.
 * INVALIDPARAMETER for a missing argument; DNSSDFAIL; NOMEMORY; the loop's
 * error if the socket cannot be registered (the browse is then ended). */
aud_error medianet_dnssd_browse(aud_event_loop * loop, const char * type,
	medianet_dnssd_browse_reply reply, void * context,
	aud_socket_handler on_readable, void * handler_context,
	medianet_dnssd ** out, int32_t * out_dns_error);

/* Resolves instance name of type in "local" on interface if_index. Errors
 * as for medianet_dnssd_browse. */
aud_error medianet_dnssd_resolve(aud_event_loop * loop, uint32_t if_index, const char * name, const char * type,
	medianet_dnssd_resolve_reply reply, void * context,
	aud_socket_handler on_readable, void * handler_context,
	medianet_dnssd ** out, int32_t * out_dns_error);

/* Publishes instance name of type in "local" on all interfaces, with port
 * (host order) and a TXT record (txt_len 0: an empty record). The advert
 * lasts until the operation is deleted. Errors as for
 * medianet_dnssd_browse. */
aud_error medianet_dnssd_register(aud_event_loop * loop, const char * name, const char * type, uint16_t port,
	const void * txt, uint16_t txt_len, medianet_dnssd_register_reply reply, void * context,
	aud_socket_handler on_readable, void * handler_context,
	medianet_dnssd ** out, int32_t * out_dns_error);

/* Whether the platform's DNS-SD library is there. On Windows it is a
 * separate service that may not be installed; then every operation fails
 * with DNSSDFAIL. */
bool medianet_dnssd_available(void);

/* The socket the event loop watches (AUD_SOCKET_INVALID for NULL). */
aud_socket medianet_dnssd_get_socket(const medianet_dnssd * op);

/* Runs the pending reply callbacks if the socket has data (it returns at
 * once when it has none, so a stale readiness never blocks). DNSSDFAIL with
 * the library's error; INVALIDPARAMETER without op. */
aud_error medianet_dnssd_process(medianet_dnssd * op, int32_t * out_dns_error);

/* Unregisters the socket and ends the operation; no reply follows. Inside
 * the operation's own reply the library reference is released when
 * processing returns. NULL is accepted. */
void medianet_dnssd_delete(medianet_dnssd * op);

/* The escaped full name "name.type.local." of an instance. DNSSDFAIL when
 * the library refuses the parts; INVALIDPARAMETER for missing arguments. */
aud_error medianet_dnssd_full_name(char out[MEDIANET_DNSSD_FULL_NAME_SIZE], const char * name, const char * type);

/* Asks the DNS-SD service to verify the PTR record of full_name on
 * interface if_index (no record data). Best effort: some libraries answer
 * "unsupported" (DNSSDFAIL here); callers do not rely on it. */
aud_error medianet_dnssd_reconfirm_ptr(uint32_t if_index, const char * full_name, int32_t * out_dns_error);

/* The value of key in a TXT record: *value and *value_len, or NOTFOUND
 * (also for a key without value, which medianet_dnssd_txt_contains_key
 * still finds). */
aud_error medianet_dnssd_txt_get_value(const void * txt, uint16_t txt_len, const char * key,
	const void ** value, uint8_t * value_len);
int medianet_dnssd_txt_contains_key(const void * txt, uint16_t txt_len, const char * key);

#ifdef __cplusplus
}
#endif

#endif
