/* Ad-hoc DNS-SD browsing: one DNS-SD browse per device kind of the type
 * mask, a resolve for every instance that appears (at most max_active at
 * once, each with a time limit), the TXT record of each resolved instance
 * read into the browse's node tree, and removal when an advert goes.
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

typedef enum db_adhoc_state
{
	DB_ADHOC_IDLE = 0,
	DB_ADHOC_START_DELAY = 1,
	DB_ADHOC_BROWSING = 2
} db_adhoc_state;

typedef struct db_adhoc_browse db_adhoc_browse;

/* INVALIDPARAMETER without env (with its event loop), tree or out, or when
 * types has no DNS-SD kind bit (0x3f); NOMEMORY; timer errors. */
aud_error db_adhoc_browse_new(aud_env * env, uint32_t types, db_tree * tree, db_adhoc_browse ** out);

/* Stops browsing (without reporting removals), deletes both timers and
 * cancels the pending deferred call. NULL is accepted. */
void db_adhoc_browse_delete(db_adhoc_browse * adhoc);

/* n sockets: one per kind, the rest for resolves. INVALIDPARAMETER unless n
 * is more than the number of kinds; INVALIDSTATE for a change while
 * browsing. */
aud_error db_adhoc_browse_set_max_sockets(db_adhoc_browse * adhoc, unsigned int n);

/* INVALIDSTATE unless idle; INVALIDPARAMETER for a missing config or more
 * than DB_BROWSE_MAX_NETWORKS networks. Empties the tree silently, takes the
 * configuration and begins browsing at once (delay 0) or after delay
 * seconds. Returns the error of starting the DNS-SD browses (DNSSDFAIL when
 * the DNS-SD service is not reachable). */
aud_error db_adhoc_browse_start_config(db_adhoc_browse * adhoc, const db_browse_config * config,
	unsigned int delay_seconds);

/* Starts the DNS-SD browses: INVALIDSTATE unless in the start delay;
 * DNSSDFAIL (everything started is stopped again). */
aud_error db_adhoc_browse_start_continue(db_adhoc_browse * adhoc);

/* Ends every browse and resolve, stops the timers and empties the tree,
 * reporting each node as removed when report_removals is set. */
aud_error db_adhoc_browse_stop(db_adhoc_browse * adhoc, bool report_removals);

/* One processing pass over the DNS-SD sockets found readable. Returns the
 * first error met (DNSSDFAIL, NOMEMORY, a tree error). */
aud_error db_adhoc_browse_process_fdset(db_adhoc_browse * adhoc);

/* --- inspection --- */
db_adhoc_state db_adhoc_browse_get_state(const db_adhoc_browse * adhoc);
unsigned int db_adhoc_browse_get_max_active(const db_adhoc_browse * adhoc);
unsigned int db_adhoc_browse_get_active_count(const db_adhoc_browse * adhoc);
unsigned int db_adhoc_browse_get_waiting_count(const db_adhoc_browse * adhoc);
/* The most resolves that were active at once since the start. */
unsigned int db_adhoc_browse_get_peak_active(const db_adhoc_browse * adhoc);
/* Resolves started since the start, and those dropped after their time. */
unsigned int db_adhoc_browse_get_resolves_started(const db_adhoc_browse * adhoc);
unsigned int db_adhoc_browse_get_resolves_timed_out(const db_adhoc_browse * adhoc);
/* true while a resolve of name (any kind, any network) waits or runs;
 * *active (may be NULL) tells which. */
bool db_adhoc_browse_is_pending(const db_adhoc_browse * adhoc, const char * name, bool * active);
/* The configuration in use (interface indexes taken from adverts included). */
const db_browse_config * db_adhoc_browse_get_config(const db_adhoc_browse * adhoc);
/* The loopback interface's index (0 when none was found). */
uint32_t db_adhoc_browse_get_loopback_index(const db_adhoc_browse * adhoc);

#ifdef __cplusplus
}
#endif

#endif
