/* Ad-hoc DNS-SD browsing: one DNS-SD browse per device kind of the type
 * mask, a resolve for every instance that appears (at most max_active at
 * once, each with a time limit), the TXT record of each resolved instance
 * read into the browse's node tree, and removal when an advert goes.
 *
 * When the DNS-SD service goes away (a browse fails), the browsing is put
 * aside: the nodes stay as they are, the loss is reported once through the
 * service callback, and the browses are made again after a pause of one
 * second, doubled after every failed try up to thirty, until the service
 * answers (on Linux at once when it is seen to come back). The return is
 * reported through the same callback; the nodes the new browses do not
 * report again are then removed the normal way, once every browse has
 * reported all it knows for now, or after a grace period at the latest. A
 * start without the service fails with DNSSDFAIL and keeps trying the same
 * way, unless the DNS-SD library is not installed at all.
 *
 * Everything runs on the event loop of the aud_env given at creation.
 * DNS-SD replies are processed in a deferred call (or the resolve-timeout
 * timer), never inside the socket dispatch. Owned by a db_browse; the
 * getters at the end are for tests and diagnostics. */
#ifndef DB_ADHOC_BROWSE_H
#define DB_ADHOC_BROWSE_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_env.h"
#include "aud/aud_error.h"
#include "browse/db_browse_config.h"
#include "browse/db_tree.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resolves that run at once unless a socket limit says otherwise. */
#define DB_ADHOC_DEFAULT_MAX_ACTIVE 16u

/* Pauses before browsing again while the DNS-SD service is away: the first,
 * and the longest the doubling reaches. Where the service's return cannot be
 * watched (Windows: the library cannot tell), the pauses stop growing at the
 * shorter one instead, so that browsing returns within seconds of the
 * service however long it was away (a try while it is away fails at
 * once). */
#define DB_ADHOC_RETRY_FIRST_SECONDS 1u
#define DB_ADHOC_RETRY_MAX_SECONDS 30u
#define DB_ADHOC_RETRY_UNWATCHED_MAX_SECONDS 2u

/* After the service's return, the latest time to remove the nodes the new
 * browses have not reported again (where no browse reports "all for now"). */
#define DB_ADHOC_SWEEP_GRACE_SECONDS 10

typedef enum db_adhoc_state
{
	DB_ADHOC_IDLE = 0,
	DB_ADHOC_START_DELAY = 1,
	DB_ADHOC_BROWSING = 2,
	/* Started, but the DNS-SD service does not answer: trying again. */
	DB_ADHOC_WAITING = 3
} db_adhoc_state;

typedef struct db_adhoc_browse db_adhoc_browse;

/* available false: the DNS-SD service went away (once per loss); true: it
 * answers again. A start without the service reports nothing here (the
 * start's DNSSDFAIL says it), only the later return. */
typedef void (*db_adhoc_service_callback)(void *context, bool available);

/* INVALIDPARAMETER without env (with its event loop), tree or out, or when
 * types has no DNS-SD kind bit (0x3f); NOMEMORY; timer errors. */
aud_error db_adhoc_browse_new(aud_env *env, uint32_t types, db_tree *tree, db_adhoc_browse **out);

/* Stops browsing (without reporting removals), deletes both timers and
 * cancels the pending deferred call. NULL is accepted. */
void db_adhoc_browse_delete(db_adhoc_browse *adhoc);

/* n sockets: one per kind, the rest for resolves. INVALIDPARAMETER unless n
 * is more than the number of kinds; INVALIDSTATE for a change while
 * browsing. */
aud_error db_adhoc_browse_set_max_sockets(db_adhoc_browse *adhoc, unsigned int n);

/* INVALIDPARAMETER without adhoc. */
aud_error db_adhoc_browse_set_service_callback(
	db_adhoc_browse *adhoc, db_adhoc_service_callback callback, void *context);

/* INVALIDSTATE unless idle; INVALIDPARAMETER for a missing config or more
 * than DB_BROWSE_MAX_NETWORKS networks. Empties the tree silently, takes the
 * configuration and begins browsing at once (delay 0) or after delay
 * seconds. Returns the error of starting the DNS-SD browses: DNSSDFAIL when
 * the DNS-SD service is not reachable, in which case the object waits for
 * it (DB_ADHOC_WAITING) unless the library is missing (idle again). */
aud_error db_adhoc_browse_start_config(
	db_adhoc_browse *adhoc, const db_browse_config *config, unsigned int delay_seconds);

/* Starts the DNS-SD browses: INVALIDSTATE unless in the start delay;
 * DNSSDFAIL (everything started is stopped again; waiting or idle as for
 * db_adhoc_browse_start_config). */
aud_error db_adhoc_browse_start_continue(db_adhoc_browse *adhoc);

/* Ends every browse and resolve (and the wait for the service), stops the
 * timers and empties the tree, reporting each node as removed when
 * report_removals is set. */
aud_error db_adhoc_browse_stop(db_adhoc_browse *adhoc, bool report_removals);

/* One processing pass over the DNS-SD sockets found readable. Returns the
 * first error met (DNSSDFAIL, NOMEMORY, a tree error). */
aud_error db_adhoc_browse_process_fdset(db_adhoc_browse *adhoc);

/* --- inspection --- */
db_adhoc_state db_adhoc_browse_get_state(const db_adhoc_browse *adhoc);
/* false from a loss (or a start without the service) until the return. */
bool db_adhoc_browse_is_service_available(const db_adhoc_browse *adhoc);
/* While waiting: the pause before the coming try, in seconds (else 0). */
unsigned int db_adhoc_browse_get_retry_seconds(const db_adhoc_browse *adhoc);
/* After a return: the nodes' advert kinds not reported again yet. */
unsigned int db_adhoc_browse_get_unconfirmed_count(const db_adhoc_browse *adhoc);
unsigned int db_adhoc_browse_get_max_active(const db_adhoc_browse *adhoc);
unsigned int db_adhoc_browse_get_active_count(const db_adhoc_browse *adhoc);
unsigned int db_adhoc_browse_get_waiting_count(const db_adhoc_browse *adhoc);
/* The most resolves that were active at once since the start. */
unsigned int db_adhoc_browse_get_peak_active(const db_adhoc_browse *adhoc);
/* Resolves started since the start, and those dropped after their time. */
unsigned int db_adhoc_browse_get_resolves_started(const db_adhoc_browse *adhoc);
unsigned int db_adhoc_browse_get_resolves_timed_out(const db_adhoc_browse *adhoc);
/* true while a resolve of name (any kind, any network) waits or runs;
 * *active (may be NULL) tells which. */
bool db_adhoc_browse_is_pending(const db_adhoc_browse *adhoc, const char *name, bool *active);
/* The configuration in use (interface indexes taken from adverts included). */
const db_browse_config *db_adhoc_browse_get_config(const db_adhoc_browse *adhoc);
/* The loopback interface's index (0 when none was found). */
uint32_t db_adhoc_browse_get_loopback_index(const db_adhoc_browse *adhoc);

#ifdef __cplusplus
}
#endif

#endif
