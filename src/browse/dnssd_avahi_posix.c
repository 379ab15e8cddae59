/* The shared avahi client of an event loop, on a thread of its own: made,
 * renewed after its daemon went away for good, and ended with the last
 * reference. */
#include "browse/dnssd_avahi.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

/* How long a new connection's first state report is waited for: making the
 * client is a few round trips on the system bus (milliseconds), and without
 * a daemon the bus says so at once; a busy daemon may take longer, and is
 * then taken to be up. */
#define FIRST_STATE_WAIT_MS 250

/* A failing poll (it should not happen) is tried again after this pause
 * rather than at once. */
#define POLL_ERROR_PAUSE_US 10000

/* Without a client (no system bus), another is tried this often. */
#define CLIENT_RETRY_MS 1000

/* How often tasks are looked for when the wake-up cannot be watched. */
#define TASK_POLL_MS 10

#define NSEC_PER_MSEC 1000000L
#define NSEC_PER_SEC 1000000000L

struct dnssd_avahi
{
	aud_event_loop *loop; /* the key in the list of connections */
	unsigned int refs;    /* the loop's thread's */
	dnssd_avahi *next;    /* in the list of every loop's connection */

	pthread_mutex_t lock; /* the fields below up to the client's */
	pthread_cond_t reported;
	dnssd_avahi_task *head; /* posted, not yet taken */
	dnssd_avahi_task *tail;
	bool quit;      /* the last reference is gone */
	bool known;     /* the thread has reported a state */
	bool waited;    /* the first report was waited for: never again */
	bool connected; /* as last reported */
	bool running;
	int wake_fd; /* the thread's poll watches it; written with the lock held */

	/* The client's thread's alone. */
	AvahiSimplePoll *poll;
	AvahiWatch *wake_watch;
	AvahiClient *client;    /* NULL when none could be made */
	AvahiClientState state; /* the client's last state */
	bool dead;              /* the client lost its daemon: renew it */
	bool stopping;          /* quit was seen: end the thread */
	bool making;            /* inside avahi_client_new */
	dnssd_avahi_member *members;
};

/* One connection per event loop; loops may live on different threads. */
static pthread_mutex_t connections_lock = PTHREAD_MUTEX_INITIALIZER;
static dnssd_avahi *connections;

/* Connected to the daemon: running, or (re)registering its host name. */
static bool is_connected(AvahiClientState state)
{
	return state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_COLLISION;
}

/* ---- the client's thread ---- */

/* Publishes the client's state to the loop's thread; not while
 * avahi_client_new runs (the client is not known yet), but when it
 * returns. */
static void report(dnssd_avahi *conn)
{
	if (conn->making)
		return;
	bool alive = conn->client && !conn->dead;
	pthread_mutex_lock(&conn->lock);
	conn->known = true;
	conn->connected = alive && is_connected(conn->state);
	conn->running = alive && conn->state == AVAHI_CLIENT_S_RUNNING;
	pthread_cond_broadcast(&conn->reported);
	pthread_mutex_unlock(&conn->lock);
}

static void on_client_state(AvahiClient *client, AvahiClientState state, void *userdata)
{
	dnssd_avahi *conn = userdata;
	AvahiClientState was = conn->state;

	conn->state = state;
	if (state == AVAHI_CLIENT_S_RUNNING && was != AVAHI_CLIENT_S_RUNNING)
	{
		report(conn);
		for (dnssd_avahi_member *m = conn->members; m; m = m->next)
			if (m->up)
				m->up(m);
	}
	else if (state == AVAHI_CLIENT_FAILURE || (is_connected(was) && !is_connected(state)))
	{
		/* The daemon's objects of this client are gone with it. */
		int error = avahi_client_errno(client);
		conn->dead = state == AVAHI_CLIENT_FAILURE;
		report(conn);
		for (dnssd_avahi_member *m = conn->members; m; m = m->next)
			if (m->failed)
				m->failed(m, error);
	}
	else
	{
		report(conn);
	}
}

/* Frees the client and every avahi object of it; the members forget theirs
 * first. Not from inside the client's own callbacks. */
static void free_client(dnssd_avahi *conn)
{
	if (!conn->client)
		return;
	for (dnssd_avahi_member *m = conn->members; m; m = m->next)
		if (m->detach)
			m->detach(m);
	avahi_client_free(conn->client);
	conn->client = NULL;
	conn->state = AVAHI_CLIENT_CONNECTING;
	conn->dead = false;
}

/* A client that waits for the daemon rather than failing without one. Its
 * state callback runs during avahi_client_new already. */
static void make_client(dnssd_avahi *conn)
{
	int error = 0;
	conn->state = AVAHI_CLIENT_CONNECTING;
	conn->dead = false;
	conn->making = true;
	conn->client =
		avahi_client_new(avahi_simple_poll_get(conn->poll), AVAHI_CLIENT_NO_FAIL, on_client_state, conn, &error);
	conn->making = false;
	report(conn);
}

/* Replaces a dead client; makes one where none could be made before. */
static void renew_client(dnssd_avahi *conn)
{
	if (conn->dead)
		free_client(conn);
	if (!conn->client)
		make_client(conn);
}

static void run_tasks(dnssd_avahi *conn)
{
	pthread_mutex_lock(&conn->lock);
	dnssd_avahi_task *task = conn->head;
	conn->head = conn->tail = NULL;
	if (conn->quit)
		conn->stopping = true;
	pthread_mutex_unlock(&conn->lock);

	/* A task finding no client fails its operation: the client is renewed
	 * by the thread's loop (at once after a failure, every
	 * CLIENT_RETRY_MS while none can be made), not here, where making one
	 * could wait for a bus that does not answer with every task. */
	while (task)
	{
		dnssd_avahi_task *next = task->next;
		task->run(task, conn, dnssd_avahi_get_client(conn));
		task = next;
	}
}

static void on_wake(AvahiWatch *watch, int fd, AvahiWatchEvent event, void *userdata)
{
	uint64_t count;
	(void)watch;
	(void)event;
	/* Read first: whatever is posted after this wakes the poll again. */
	if (read(fd, &count, sizeof count) < 0 && errno != EAGAIN)
		return;
	run_tasks(userdata);
}

static void free_connection(dnssd_avahi *conn)
{
	pthread_mutex_destroy(&conn->lock);
	pthread_cond_destroy(&conn->reported);
	close(conn->wake_fd);
	free(conn);
}

static void *run(void *arg)
{
	dnssd_avahi *conn = arg;
	const AvahiPoll *api = avahi_simple_poll_get(conn->poll);

	conn->wake_watch = api->watch_new(api, conn->wake_fd, AVAHI_WATCH_IN, on_wake, conn);
	make_client(conn);
	/* Tasks posted before the watch existed. */
	run_tasks(conn);
	while (!conn->stopping)
	{
		/* Without the wake-up's watch (no memory for it), tasks are looked
		 * for often instead. */
		int timeout = !conn->wake_watch ? TASK_POLL_MS : conn->client ? -1 : CLIENT_RETRY_MS;
		if (avahi_simple_poll_iterate(conn->poll, timeout) < 0)
			usleep(POLL_ERROR_PAUSE_US);
		if (!conn->wake_watch)
			run_tasks(conn);
		if (!conn->stopping && (conn->dead || !conn->client))
			renew_client(conn);
	}
	free_client(conn);
	if (conn->wake_watch)
		api->watch_free(conn->wake_watch);
	avahi_simple_poll_free(conn->poll);
	free_connection(conn);
	return NULL;
}

/* ---- the loop's thread ---- */

static void unlink_connection(dnssd_avahi *conn)
{
	for (dnssd_avahi **link = &connections; *link; link = &(*link)->next)
	{
		if (*link == conn)
		{
			*link = conn->next;
			return;
		}
	}
}

/* Wakes the client's thread; the lock is held, so that the thread cannot
 * have ended meanwhile. */
static void wake(dnssd_avahi *conn)
{
	uint64_t one = 1;
	/* A full counter is still readable: the thread wakes all the same. */
	if (write(conn->wake_fd, &one, sizeof one) < 0)
		return;
}

static aud_error new_connection(aud_event_loop *loop, dnssd_avahi **out)
{
	dnssd_avahi *conn = calloc(1, sizeof *conn);
	if (!conn)
		return AUD_ERR_NOMEMORY;
	conn->loop = loop;
	conn->state = AVAHI_CLIENT_CONNECTING;
	conn->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (conn->wake_fd < 0)
	{
		aud_error err = aud_error_from_errno(errno);
		free(conn);
		return err;
	}
	pthread_condattr_t attr;
	pthread_condattr_init(&attr);
	pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
	pthread_cond_init(&conn->reported, &attr);
	pthread_condattr_destroy(&attr);
	pthread_mutex_init(&conn->lock, NULL);
	conn->poll = avahi_simple_poll_new();
	if (!conn->poll)
	{
		free_connection(conn);
		return AUD_ERR_NOMEMORY;
	}

	/* The thread takes no signal: they are the application's. */
	sigset_t all, old;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &old);
	pthread_attr_t thread_attr;
	pthread_attr_init(&thread_attr);
	pthread_attr_setdetachstate(&thread_attr, PTHREAD_CREATE_DETACHED);
	pthread_t thread;
	int e = pthread_create(&thread, &thread_attr, run, conn);
	pthread_attr_destroy(&thread_attr);
	pthread_sigmask(SIG_SETMASK, &old, NULL);
	if (e != 0)
	{
		avahi_simple_poll_free(conn->poll);
		free_connection(conn);
		return e == EAGAIN ? AUD_ERR_NOMEMORY : AUD_ERR_DNSSDFAIL;
	}
	*out = conn;
	return AUD_SUCCESS;
}

aud_error dnssd_avahi_acquire(aud_event_loop *loop, dnssd_avahi **out)
{
	if (!loop || !out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	pthread_mutex_lock(&connections_lock);
	dnssd_avahi *conn = connections;
	while (conn && conn->loop != loop)
		conn = conn->next;
	pthread_mutex_unlock(&connections_lock);

	if (!conn)
	{
		aud_error err = new_connection(loop, &conn);
		if (err != AUD_SUCCESS)
			return err;
		pthread_mutex_lock(&connections_lock);
		conn->next = connections;
		connections = conn;
		pthread_mutex_unlock(&connections_lock);
	}
	conn->refs++;
	*out = conn;
	return AUD_SUCCESS;
}

void dnssd_avahi_release(dnssd_avahi *conn)
{
	if (!conn || --conn->refs > 0)
		return;
	pthread_mutex_lock(&connections_lock);
	unlink_connection(conn);
	pthread_mutex_unlock(&connections_lock);
	/* The thread frees the connection; it is not touched after this. */
	pthread_mutex_lock(&conn->lock);
	conn->quit = true;
	wake(conn);
	pthread_mutex_unlock(&conn->lock);
}

void dnssd_avahi_post(dnssd_avahi *conn, dnssd_avahi_task *task)
{
	if (!conn || !task)
		return;
	task->next = NULL;
	pthread_mutex_lock(&conn->lock);
	if (conn->tail)
		conn->tail->next = task;
	else
		conn->head = task;
	conn->tail = task;
	wake(conn);
	pthread_mutex_unlock(&conn->lock);
}

/* Waits (a short while at most, and once) for the thread's first report.
 * The lock is held. */
static void wait_first_report(dnssd_avahi *conn)
{
	struct timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_nsec += FIRST_STATE_WAIT_MS * NSEC_PER_MSEC;
	deadline.tv_sec += deadline.tv_nsec / NSEC_PER_SEC;
	deadline.tv_nsec %= NSEC_PER_SEC;
	while (!conn->known && !conn->waited)
		if (pthread_cond_timedwait(&conn->reported, &conn->lock, &deadline) == ETIMEDOUT)
			break;
	conn->waited = true;
}

bool dnssd_avahi_is_down(dnssd_avahi *conn, bool need_running)
{
	if (!conn)
		return true;
	pthread_mutex_lock(&conn->lock);
	wait_first_report(conn);
	bool down = conn->known && !(need_running ? conn->running : conn->connected);
	pthread_mutex_unlock(&conn->lock);
	return down;
}

/* ---- members, on the client's thread ---- */

void dnssd_avahi_join(dnssd_avahi *conn, dnssd_avahi_member *member)
{
	if (!conn || !member)
		return;
	member->prev = NULL;
	member->next = conn->members;
	if (conn->members)
		conn->members->prev = member;
	conn->members = member;
}

void dnssd_avahi_leave(dnssd_avahi *conn, dnssd_avahi_member *member)
{
	if (!conn || !member)
		return;
	if (member->prev)
		member->prev->next = member->next;
	else if (conn->members == member)
		conn->members = member->next;
	if (member->next)
		member->next->prev = member->prev;
	member->prev = member->next = NULL;
}

AvahiClient *dnssd_avahi_get_client(const dnssd_avahi *conn)
{
	return conn && !conn->dead && is_connected(conn->state) ? conn->client : NULL;
}
