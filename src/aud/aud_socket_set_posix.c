/* Waiting on a socket set with ppoll(), which, unlike select(), takes any
 * descriptor number and waits with microsecond precision. */
#define _GNU_SOURCE
#include "aud/aud_sockets.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>

/* Sets up to this size are polled from the stack. */
#define STACK_POLL 64

/* Enough for the three full sets on the stack. */
#define MAX_POLL (3 * AUD_FD_SET_MAX)

static int find_or_add(struct pollfd *pfds, int *n, aud_socket sock)
{
	for (int i = 0; i < *n; i++)
	{
		if (pfds[i].fd == sock)
		{
			return i;
		}
	}
	pfds[*n].fd = sock;
	pfds[*n].events = 0;
	pfds[*n].revents = 0;
	return (*n)++;
}

static void keep_ready(aud_fd_set *fds, const struct pollfd *pfds, int n, short mask)
{
	uint32_t kept = 0;
	for (uint32_t i = 0; i < fds->count; i++)
	{
		for (int j = 0; j < n; j++)
		{
			if (pfds[j].fd == fds->fds[i])
			{
				if (pfds[j].revents & mask)
				{
					fds->fds[kept++] = fds->fds[i];
				}
				break;
			}
		}
	}
	fds->count = kept;
}

aud_error aud_socket_set_select(aud_socket_set *set, const aud_time *timeout, int *out_ready)
{
	if (out_ready)
	{
		*out_ready = 0;
	}
	if (!set || set->read.count > AUD_FD_SET_MAX || set->write.count > AUD_FD_SET_MAX
		|| set->except.count > AUD_FD_SET_MAX)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	struct pollfd stack_pfds[STACK_POLL];
	struct pollfd *pfds = stack_pfds;
	uint32_t total = set->read.count + set->write.count + set->except.count;
	if (total > STACK_POLL)
	{
		pfds = malloc(MAX_POLL * sizeof *pfds);
		if (!pfds)
		{
			return AUD_ERR_NOMEMORY;
		}
	}
	int n = 0;
	/* Read, write and exception readiness of one descriptor share a record;
	 * a small set is searched linearly. */
	for (uint32_t i = 0; i < set->read.count; i++)
	{
		pfds[find_or_add(pfds, &n, set->read.fds[i])].events |= POLLIN;
	}
	for (uint32_t i = 0; i < set->write.count; i++)
	{
		pfds[find_or_add(pfds, &n, set->write.fds[i])].events |= POLLOUT;
	}
	for (uint32_t i = 0; i < set->except.count; i++)
	{
		pfds[find_or_add(pfds, &n, set->except.fds[i])].events |= POLLPRI;
	}

	struct timespec ts;
	if (timeout)
	{
		aud_time t = *timeout;
		aud_time_normalise(&t);
		if (t.tv_sec < 0)
		{
			t.tv_sec = 0;
			t.tv_usec = 0;
		}
		ts.tv_sec = t.tv_sec;
		ts.tv_nsec = (long) t.tv_usec * 1000L;
	}
	int rc = ppoll(pfds, (nfds_t) n, timeout ? &ts : NULL, NULL);
	if (rc < 0)
	{
		int err = errno;
		if (pfds != stack_pfds)
		{
			free(pfds);
		}
		aud_socket_set_clear(set);
		return aud_error_from_errno(err);
	}
	/* A closed or failed descriptor counts as readable, as with select():
	 * the read then reports the error. */
	keep_ready(&set->read, pfds, n, POLLIN | POLLERR | POLLHUP | POLLNVAL);
	keep_ready(&set->write, pfds, n, POLLOUT | POLLERR | POLLHUP | POLLNVAL);
	keep_ready(&set->except, pfds, n, POLLPRI);
	if (pfds != stack_pfds)
	{
		free(pfds);
	}
	set->count = set->read.count + set->write.count + set->except.count;
	if (out_ready)
	{
		*out_ready = (int) set->count;
	}
	return AUD_SUCCESS;
}
