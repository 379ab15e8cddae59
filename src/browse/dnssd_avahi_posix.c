/* The shared avahi client of an event loop: made, renewed after its daemon
 * went away, and freed with its last reference. */
#include "browse/dnssd_avahi.h"

#include <pthread.h>
#include <stdlib.h>

#include <avahi-common/error.h>

#include "browse/dnssd_avahi_poll.h"

struct dnssd_avahi
{
	aud_event_loop *loop;
	dnssd_avahi_poll *poll;
	AvahiClient *client;    /* NULL when none could be made */
	AvahiClientState state; /* the client's last state */
	bool dead;              /* the client lost its daemon: renew it */
	unsigned int refs;
	dnssd_avahi_member *members;
	dnssd_avahi *next; /* in the list of every loop's connection */
};

/* One connection per event loop; loops may live on different threads. */
static pthread_mutex_t connections_lock = PTHREAD_MUTEX_INITIALIZER;
static dnssd_avahi *connections;

/* Connected to the daemon: running, or (re)registering its host name. */
static bool is_connected(AvahiClientState state)
{
	return state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_COLLISION;
}

static void on_client_state(AvahiClient *client, AvahiClientState state, void *userdata)
{
	dnssd_avahi *conn = userdata;
	AvahiClientState was = conn->state;

	conn->state = state;
	if (state == AVAHI_CLIENT_S_RUNNING && was != AVAHI_CLIENT_S_RUNNING)
	{
		for (dnssd_avahi_member *m = conn->members; m; m = m->next)
			if (m->up)
				m->up(m);
	}
	else if (state == AVAHI_CLIENT_FAILURE || (is_connected(was) && !is_connected(state)))
	{
		/* The daemon's objects of this client are gone with it. */
		int error = avahi_client_errno(client);
		conn->dead = state == AVAHI_CLIENT_FAILURE;
		for (dnssd_avahi_member *m = conn->members; m; m = m->next)
			if (m->failed)
				m->failed(m, error);
	}
}

/* Frees the client and every avahi object of it; the members forget theirs
 * first. */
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

/* A client that waits for the daemon rather than failing without one. */
static aud_error make_client(dnssd_avahi *conn)
{
	int error = 0;
	conn->state = AVAHI_CLIENT_CONNECTING;
	conn->dead = false;
	AvahiClient *client =
		avahi_client_new(dnssd_avahi_poll_get(conn->poll), AVAHI_CLIENT_NO_FAIL, on_client_state, conn, &error);
	if (!client)
		return error == AVAHI_ERR_NO_MEMORY ? AUD_ERR_NOMEMORY : AUD_ERR_DNSSDFAIL;
	conn->client = client;
	return AUD_SUCCESS;
}

static void free_connection(dnssd_avahi *conn)
{
	free_client(conn);
	dnssd_avahi_poll_delete(conn->poll);
	free(conn);
}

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

	bool fresh = !conn;
	if (fresh)
	{
		conn = calloc(1, sizeof *conn);
		if (!conn)
			return AUD_ERR_NOMEMORY;
		conn->loop = loop;
		aud_error err = dnssd_avahi_poll_new(loop, &conn->poll);
		if (err != AUD_SUCCESS)
		{
			free(conn);
			return err;
		}
	}
	else if (conn->dead && !dnssd_avahi_poll_in_callback(conn->poll))
	{
		free_client(conn);
	}
	if (!conn->client && !dnssd_avahi_poll_in_callback(conn->poll))
	{
		aud_error err = make_client(conn);
		if (err != AUD_SUCCESS && fresh)
		{
			free_connection(conn);
			return err;
		}
	}
	if (fresh)
	{
		pthread_mutex_lock(&connections_lock);
		conn->next = connections;
		connections = conn;
		pthread_mutex_unlock(&connections_lock);
	}
	conn->refs++;
	*out = conn;
	return AUD_SUCCESS;
}

static void on_deferred_free(aud_cause cause, aud_event_loop *loop, uint32_t id, void *context)
{
	dnssd_avahi *conn = context;
	(void)loop;
	(void)id;
	if (cause == AUD_CAUSE_CLEANUP)
		dnssd_avahi_poll_forget_loop(conn->poll);
	free_connection(conn);
}

void dnssd_avahi_release(dnssd_avahi *conn)
{
	if (!conn || --conn->refs > 0)
		return;
	pthread_mutex_lock(&connections_lock);
	unlink_connection(conn);
	pthread_mutex_unlock(&connections_lock);
	/* Not from inside the client's own callbacks: after them. */
	if (dnssd_avahi_poll_in_callback(conn->poll) &&
		aud_event_loop_defer(conn->loop, on_deferred_free, conn, NULL) == AUD_SUCCESS)
		return;
	free_connection(conn);
}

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

bool dnssd_avahi_is_running(const dnssd_avahi *conn)
{
	return conn && !conn->dead && conn->client && conn->state == AVAHI_CLIENT_S_RUNNING;
}
