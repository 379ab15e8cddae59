/* The connection to the avahi daemon that every DNS-SD operation of an event
 * loop shares, Linux only: one avahi client running on the loop
 * (dnssd_avahi_poll), made when the first operation acquires it and freed
 * when the last one releases it.
 *
 * The client is made so that it waits for a daemon that is not running yet
 * instead of failing. A client that loses its daemon (or the system bus) is
 * dead for good: it is replaced by a new one the next time an operation
 * acquires the connection, and that one waits for the daemon's return.
 *
 * Operations join the connection as members to hear when the daemon comes up
 * and when the connection fails. Member callbacks run inside the client's
 * own callbacks: they must not free avahi objects, acquire or release. */
#ifndef DNSSD_AVAHI_H
#define DNSSD_AVAHI_H

#include <stdbool.h>

#include <avahi-client/client.h>

#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dnssd_avahi dnssd_avahi;
typedef struct dnssd_avahi_member dnssd_avahi_member;

struct dnssd_avahi_member
{
	/* The daemon is running (it was not, or the client is new). May be
	 * NULL. */
	void (*up)(dnssd_avahi_member *member);
	/* The client lost its daemon: the member's avahi objects are dead
	 * (avahi_error tells why). They are still the member's to free, unless
	 * detach comes first. May be NULL. */
	void (*failed)(dnssd_avahi_member *member, int avahi_error);
	/* The dead client is about to be freed, and every avahi object made with
	 * it: the member forgets its own. May be NULL. */
	void (*detach)(dnssd_avahi_member *member);
	dnssd_avahi_member *prev;
	dnssd_avahi_member *next;
};

/* The loop's connection, made or renewed as needed, with one more
 * reference. DNSSDFAIL when no client can be made (no system bus);
 * INVALIDPARAMETER; NOMEMORY. */
aud_error dnssd_avahi_acquire(aud_event_loop *loop, dnssd_avahi **out);

/* Gives back a reference; the last one frees the client. NULL is
 * accepted. */
void dnssd_avahi_release(dnssd_avahi *conn);

/* Members are told about the client's state changes until they leave. */
void dnssd_avahi_join(dnssd_avahi *conn, dnssd_avahi_member *member);
void dnssd_avahi_leave(dnssd_avahi *conn, dnssd_avahi_member *member);

/* The client while it is connected to the daemon (running, or registering
 * its host name), else NULL. */
AvahiClient *dnssd_avahi_get_client(const dnssd_avahi *conn);

/* Whether the daemon is running: registering its host name comes first,
 * after it started, and this host's own adverts come back only after it. */
bool dnssd_avahi_is_running(const dnssd_avahi *conn);

#ifdef __cplusplus
}
#endif

#endif
