/* The connection to the avahi daemon that every DNS-SD operation of an event
 * loop shares, Linux only: one avahi client on a thread of its own, made when
 * the first operation acquires the connection and ended with the last
 * release.
 *
 * The client library's calls are D-Bus round trips that block whichever
 * thread makes them, for as long as the daemon (or the system bus) takes to
 * answer: up to seconds while the daemon is busy. So the loop's thread never
 * calls the library. It posts tasks (start this resolve, end that browse) to
 * the client's thread, which runs them in order; replies come back through
 * each operation's own queue and descriptor. A busy daemon delays discovery,
 * never the loop.
 *
 * The client is made so that it waits for a daemon that is not running yet
 * instead of failing. A client that loses its daemon for good (or the system
 * bus) is replaced by a new one on its thread, which waits for the daemon's
 * return; when no client can be made (no system bus), the thread tries again
 * every second, and meanwhile the operations it is asked for fail.
 *
 * Threads: acquire, release, post and the state look-ups belong to the loop's
 * thread. Tasks, members' callbacks, join, leave and get_client run on the
 * client's thread. */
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
typedef struct dnssd_avahi_task dnssd_avahi_task;

/* Work for the client's thread; the poster owns the struct, which must live
 * until run has been called. */
struct dnssd_avahi_task
{
	/* client: the client while it is connected to the daemon, else NULL. */
	void (*run)(dnssd_avahi_task *task, dnssd_avahi *conn, AvahiClient *client);
	dnssd_avahi_task *next;
};

/* Told about the client's state changes, on the client's thread. Member
 * callbacks run inside the client's own callbacks: they must not free avahi
 * objects. */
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

/* The loop's connection, made as needed, with one more reference.
 * DNSSDFAIL when its thread cannot be started; INVALIDPARAMETER;
 * NOMEMORY. */
aud_error dnssd_avahi_acquire(aud_event_loop *loop, dnssd_avahi **out);

/* Gives back a reference; with the last one the client's thread ends the
 * client and itself after the tasks posted before (the caller does not wait
 * for it). NULL is accepted. */
void dnssd_avahi_release(dnssd_avahi *conn);

/* Hands task to the client's thread; tasks run in the order posted. */
void dnssd_avahi_post(dnssd_avahi *conn, dnssd_avahi_task *task);

/* Whether the client's thread has found the daemon down: the client is
 * not connected to it (running, or registering its host name), or, with
 * need_running, the daemon is not running yet (registering its host name
 * comes first, after it started, and this host's own adverts come back only
 * after it). A new connection's first report is waited for once, a short
 * while at most; without it the daemon is taken to be up, and a task that
 * finds otherwise fails on the client's thread. */
bool dnssd_avahi_is_down(dnssd_avahi *conn, bool need_running);

/* On the client's thread: members are told about the client's state changes
 * until they leave. */
void dnssd_avahi_join(dnssd_avahi *conn, dnssd_avahi_member *member);
void dnssd_avahi_leave(dnssd_avahi *conn, dnssd_avahi_member *member);

/* On the client's thread: the client while it is connected to the daemon,
 * else NULL. */
AvahiClient *dnssd_avahi_get_client(const dnssd_avahi *conn);

#ifdef __cplusplus
}
#endif

#endif
