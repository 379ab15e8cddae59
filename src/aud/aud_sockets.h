/* The socket set the application fills, selects on and hands back, and the
 * adapter that binds it to an environment's event loop.
 *
 * The application's polling pass:
 *
 *	do {
 *		aud_socket_set_clear(&set);
 *		aud_sockets_fill(sockets, &set, NULL);
 *		if (set.count == 0) break;
 *		aud_time t = {0, 500};
 *		aud_socket_set_select(&set, &t, &ready);
 *		aud_sockets_process(sockets, &set);
 *	} while (ready > 0);
 */
#ifndef AUD_SOCKETS_H
#define AUD_SOCKETS_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_socket.h"
#include "aud/aud_time.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUD_FD_SET_MAX 1024

/* A set of at most 1,024 sockets (its own count and the handles). Holds any
 * descriptor number, unlike the platform fd_set. */
typedef struct aud_fd_set
{
	uint32_t count;
	aud_socket fds[AUD_FD_SET_MAX];
} aud_fd_set;

/* The count of sockets over the three sets, then the sets for reading,
 * writing and exceptions, in that order. */
typedef struct aud_socket_set
{
	uint32_t count;
	aud_fd_set read;
	aud_fd_set write;
	aud_fd_set except;
} aud_socket_set;

struct aud_env;
typedef struct aud_sockets aud_sockets;

/* Empties the count and all three sets. */
void aud_socket_set_clear(aud_socket_set *set);

/* The set of one kind (0 read, 1 write, 2 exception), or NULL. */
aud_fd_set *aud_socket_set_get(aud_socket_set *set, int kind);

/* Adds sock unless present or full; true when sock is in the set after. */
bool aud_fd_set_add(aud_fd_set *fds, aud_socket sock);
bool aud_fd_set_contains(const aud_fd_set *fds, aud_socket sock);
/* Removes sock, keeping the order of the rest; true if it was there. */
bool aud_fd_set_remove(aud_fd_set *fds, aud_socket sock);

/* Waits (platform select) until one of the set's sockets is ready or timeout
 * passes (NULL: no limit; {0,0}: just look), then leaves only the ready
 * sockets in the three sets and their number in set->count. *out_ready (may
 * be NULL) receives that number. A descriptor that is not open (or has
 * failed) counts as ready for reading and writing, so that its handler runs
 * and meets the error, instead of the whole wait failing. A failing wait
 * gives the platform error mapped to an aud_error and an emptied set. */
aud_error aud_socket_set_select(aud_socket_set *set, const aud_time *timeout, int *out_ready);

/* The adapter over env's event loop (INVALIDPARAMETER without env). */
aud_error aud_sockets_new(struct aud_env *env, aud_sockets **out);
void aud_sockets_delete(aud_sockets *sockets);

/* Adds every registered socket to set (when given), kind by kind, never
 * twice and never beyond 1,024 per kind, and adds the resulting count of each
 * kind's set to set->count. When timeout is given, writes the time until the
 * loop needs attention: zero with deferred calls queued, else until the first
 * timer, at most 60 seconds. INVALIDPARAMETER without sockets. */
aud_error aud_sockets_fill(aud_sockets *sockets, aud_socket_set *set, aud_time *timeout);

/* Dispatches the ready sockets in set (may be NULL), the deferred calls, the
 * due timers and the deferred calls again. INVALIDSTATE while already
 * processing or without an event loop. Sockets handled are removed from set. */
aud_error aud_sockets_process(aud_sockets *sockets, aud_socket_set *set);

/* One pass for tests and tools: fills a socket set of its own, waits on it
 * for at most wait (NULL: just look) when it holds any socket, and processes
 * it, so that timers and deferred calls run even without sockets (unlike
 * the application's loop, which stops when the count is 0). *out_ready (may
 * be NULL) receives the number of ready sockets. */
aud_error aud_sockets_run_pass(aud_sockets *sockets, const aud_time *wait, int *out_ready);

#ifdef __cplusplus
}
#endif

#endif
