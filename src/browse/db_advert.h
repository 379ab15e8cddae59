/* A DNS-SD advert published from the event loop: what a simulated device
 * announces. The TXT record comes from db_txt_builder (keys in
 * db_txt_keys.h).
 *
 *	db_advert * advert;
 *	db_advert_new(loop, "stage-left", DB_SERVICE_CONMON_DEVICE, 8800,
 *	              db_txt_builder_get_data(b), db_txt_builder_get_length(b),
 *	              on_registered, ctx, &advert);
 *	... poll the loop; on_registered reports the outcome and the name ...
 *	db_advert_delete(advert);	// withdraws the advert
 *
 * The DNS-SD service may rename the advert after a name conflict; the
 * callback receives the name in use. Replies are processed in a deferred
 * call, so the callback may delete the advert. */
#ifndef DB_ADVERT_H
#define DB_ADVERT_H

#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct db_advert db_advert;

/* result is AUD_SUCCESS once published, AUD_ERR_DNSSDFAIL when the DNS-SD
 * service refused it (the advert is then gone). */
typedef void (*db_advert_callback)(db_advert *advert, aud_error result, const char *name, void *context);

/* INVALIDPARAMETER for a missing argument or a name longer than 63
 * characters; NOMEMORY; DNSSDFAIL (e.g. no DNS-SD service running). */
aud_error db_advert_new(aud_event_loop *loop, const char *name, const char *type, uint16_t port, const void *txt,
	uint16_t txt_len, db_advert_callback callback, void *context, db_advert **out);

/* Withdraws the advert. NULL is accepted. */
void db_advert_delete(db_advert *advert);

/* The name in use (the requested one until the service confirms). */
const char *db_advert_get_name(const db_advert *advert);

#ifdef __cplusplus
}
#endif

#endif
