/* The avahi client's event-loop interface (AvahiPoll) over the stack's event
 * loop, Linux only: avahi's watches become socket handlers of an
 * aud_event_loop and its timeouts aud_timers, so that the client runs on the
 * loop's thread and is served by the application's own polling pass.
 *
 * Watch callbacks run in the loop's socket dispatch; the client only reads
 * and writes its connection there and dispatches what it read in a timeout
 * (a timer callback), so its own callbacks never run inside the socket
 * dispatch. Timeouts are absolute wall-clock times (avahi's gettimeofday);
 * each becomes a delay on the loop's steady clock when it is set. */
#ifndef DNSSD_AVAHI_POLL_H
#define DNSSD_AVAHI_POLL_H

#include <stdbool.h>

#include <avahi-common/watch.h>

#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dnssd_avahi_poll dnssd_avahi_poll;

/* INVALIDPARAMETER without loop or out; NOMEMORY. */
aud_error dnssd_avahi_poll_new(aud_event_loop *loop, dnssd_avahi_poll **out);

/* Frees the poll; everything made with it (the client) must be freed first.
 * NULL is accepted. */
void dnssd_avahi_poll_delete(dnssd_avahi_poll *poll);

/* The interface to hand to avahi_client_new. */
const AvahiPoll *dnssd_avahi_poll_get(dnssd_avahi_poll *poll);

/* true while one of avahi's watch or timeout callbacks runs: the client must
 * not be freed then. */
bool dnssd_avahi_poll_in_callback(const dnssd_avahi_poll *poll);

/* The loop is being deleted (its timers and registrations are already gone):
 * from now on freeing watches and timeouts leaves the loop alone. */
void dnssd_avahi_poll_forget_loop(dnssd_avahi_poll *poll);

#ifdef __cplusplus
}
#endif

#endif
