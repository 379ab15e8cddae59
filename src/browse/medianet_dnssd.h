/* One DNS-SD operation (a browse, a resolve or the registration of an
 * advert) of the platform's DNS-SD service, tied into the event loop.
 *
 * Every operation has a socket of its own that becomes readable when replies
 * wait. On Windows it is the connection the service's library opens for the
 * operation; on Linux all operations of an event loop share one connection
 * to the avahi daemon, whose sockets and timeouts run on the loop, and each
 * operation's socket is a descriptor that signals its queued replies.
 *
 * Creating the operation registers its socket with the event loop as a read
 * handler (add only). The handler given here is called when the socket is
 * readable; it must not call the library itself, but remember the socket and
 * later, outside the socket dispatch, call medianet_dnssd_process, which
 * runs the reply callbacks. Reply callbacks may delete any operation, their
 * own included.
 *
 * Every library failure (a non-zero result of a call) gives
 * AUD_ERR_DNSSDFAIL, with the DNS-SD error number (MEDIANET_DNSSD_ERR_*, or
 * the Windows library's own) in *out_dns_error when asked. A failed call
 * leaves nothing behind. When the DNS-SD service is not running, creating an
 * operation fails this way at once; nothing blocks. When the service goes
 * away, every operation gets an error: a reply carrying it, or (Windows) a
 * failing medianet_dnssd_process. */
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
/* Browse reply flag: the service has reported every instance it knows of
 * for now (the reply names no instance). Linux only; never set on Windows. */
#define MEDIANET_DNSSD_FLAG_ALL_FOR_NOW 0x80000000u

/* DNS-SD error numbers, as the published DNS-SD interface numbers them. */
#define MEDIANET_DNSSD_ERR_UNKNOWN (-65537)
#define MEDIANET_DNSSD_ERR_NO_MEMORY (-65539)
#define MEDIANET_DNSSD_ERR_BAD_PARAM (-65540)
#define MEDIANET_DNSSD_ERR_UNSUPPORTED (-65544)
#define MEDIANET_DNSSD_ERR_NAME_CONFLICT (-65548)
#define MEDIANET_DNSSD_ERR_SERVICE_NOT_RUNNING (-65563)
#define MEDIANET_DNSSD_ERR_TIMEOUT (-65568)

/* Room for an escaped full service name and its NUL. */
#define MEDIANET_DNSSD_FULL_NAME_SIZE 1009

/* DNS-SD record type and class of the reconfirmed PTR record. */
#define MEDIANET_DNSSD_TYPE_PTR 12
#define MEDIANET_DNSSD_CLASS_IN 1

typedef struct medianet_dnssd medianet_dnssd;

/* type is the type the browse was made for; domain is "local.". */
typedef void (*medianet_dnssd_browse_reply)(medianet_dnssd *op, uint32_t flags, uint32_t if_index, int32_t dns_error,
	const char *name, const char *type, const char *domain, void *context);

/* port is in network byte order, as the library delivers it; txt is the TXT
 * record in its wire form (length-prefixed entries). */
typedef void (*medianet_dnssd_resolve_reply)(medianet_dnssd *op, uint32_t flags, uint32_t if_index, int32_t dns_error,
	const char *full_name, const char *host_target, uint16_t port, uint16_t txt_len, const unsigned char *txt,
	void *context);

/* Register reply: name is the registered instance name (the DNS-SD service
 * may have renamed it after a conflict). */
typedef void (*medianet_dnssd_register_reply)(medianet_dnssd *op, uint32_t flags, int32_t dns_error, const char *name,
	const char *type, const char *domain, void *context);

/* Called when the DNS-SD service has come up. It must not call the library
 * (arm a timer or queue a deferred call instead). */
typedef void (*medianet_dnssd_service_up)(void *context);

/* Browses for type in the domain "local" on all interfaces.
 * INVALIDPARAMETER for a missing argument; DNSSDFAIL; NOMEMORY; the loop's
 * error if the socket cannot be registered (the browse is then ended). */
aud_error medianet_dnssd_browse(aud_event_loop *loop, const char *type, medianet_dnssd_browse_reply reply,
	void *context, aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error);

/* Resolves instance name of type in "local" on interface if_index (0: any).
 * Errors as for medianet_dnssd_browse. */
aud_error medianet_dnssd_resolve(aud_event_loop *loop, uint32_t if_index, const char *name, const char *type,
	medianet_dnssd_resolve_reply reply, void *context, aud_socket_handler on_readable, void *handler_context,
	medianet_dnssd **out, int32_t *out_dns_error);

/* Publishes instance name of type in "local" on all interfaces, with port
 * (host order) and a TXT record (txt_len 0: an empty record). The advert
 * lasts until the operation is deleted. Errors as for
 * medianet_dnssd_browse. */
aud_error medianet_dnssd_register(aud_event_loop *loop, const char *name, const char *type, uint16_t port,
	const void *txt, uint16_t txt_len, medianet_dnssd_register_reply reply, void *context,
	aud_socket_handler on_readable, void *handler_context, medianet_dnssd **out, int32_t *out_dns_error);

/* Watches for the DNS-SD service to come up (again): up is called each time
 * it does (not for a service already up when the watch begins), so that a
 * caller waiting for the service can try again at once. NOTSUPPORTED where
 * the library cannot tell (Windows): the caller's own schedule is all there
 * is. Other errors as for medianet_dnssd_browse. The watch has no socket and
 * ends with medianet_dnssd_delete. */
aud_error medianet_dnssd_watch_service(
	aud_event_loop *loop, medianet_dnssd_service_up up, void *context, medianet_dnssd **out);

/* Whether the platform's DNS-SD library is there. On Windows it is a
 * separate service that may not be installed; then every operation fails
 * with DNSSDFAIL, and trying again is pointless. */
bool medianet_dnssd_available(void);

/* The socket the event loop watches (AUD_SOCKET_INVALID for NULL). */
aud_socket medianet_dnssd_get_socket(const medianet_dnssd *op);

/* Runs the pending reply callbacks (it returns at once when there are none,
 * so a stale readiness never blocks). DNSSDFAIL with the library's error;
 * INVALIDPARAMETER without op. */
aud_error medianet_dnssd_process(medianet_dnssd *op, int32_t *out_dns_error);

/* Unregisters the socket and ends the operation; no reply follows. Inside
 * the operation's own reply the operation is released when processing
 * returns. NULL is accepted. */
void medianet_dnssd_delete(medianet_dnssd *op);

/* The escaped full name "name.type.local." of an instance. DNSSDFAIL when
 * the library refuses the parts; INVALIDPARAMETER for missing arguments. */
aud_error medianet_dnssd_full_name(char out[MEDIANET_DNSSD_FULL_NAME_SIZE], const char *name, const char *type);

/* Asks the DNS-SD service to verify the PTR record of full_name on
 * interface if_index (no record data). Best effort: some libraries answer
 * "unsupported" (DNSSDFAIL here, and always so on Linux); callers do not
 * rely on it. */
aud_error medianet_dnssd_reconfirm_ptr(uint32_t if_index, const char *full_name, int32_t *out_dns_error);

/* TXT look-ups, the same on every platform. The record is read entry by
 * entry (a length byte, then that many bytes) up to its end, an entry of
 * length 0, or an entry that claims more bytes than remain; nothing is read
 * outside the txt_len bytes given. An entry's key is what comes before its
 * first '=' (the whole entry without one), compared with key without regard
 * to ASCII case; the first entry of a key counts. An empty key, or one that
 * holds '=', is never found.
 *
 * medianet_dnssd_txt_get_value: the value of key (the bytes after the '=',
 * NULs included) in *value and *value_len, pointing into txt; NOTFOUND also
 * for a key without value, which medianet_dnssd_txt_contains_key still
 * finds; INVALIDPARAMETER for missing arguments. */
aud_error medianet_dnssd_txt_get_value(
	const void *txt, uint16_t txt_len, const char *key, const void **value, uint8_t *value_len);
int medianet_dnssd_txt_contains_key(const void *txt, uint16_t txt_len, const char *key);

#ifdef __cplusplus
}
#endif

#endif
