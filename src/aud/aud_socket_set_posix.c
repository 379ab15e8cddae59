/* Waiting on a socket set with ppoll(), which, unlike select(), takes any
 * descriptor number and waits with microsecond precision. */
#define _GNU_SOURCE
#include "aud/aud_socket_platform.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>

/* Sets up to this size are polled from the stack. */
#define STACK_POLL 64

/* Enough records for the three full sets. */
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

/* Keeps the sockets of fds whose poll record (slot[i]) reports one of mask. */
static void keep_ready(aud_fd_set *fds, const uint16_t *slot, const struct pollfd *pfds, short mask)
{
	uint32_t kept = 0;
	for (uint32_t i = 0; i < fds->count; i++)
	{
		if (pfds[slot[i]].revents & mask)
		{
			fds->fds[kept++] = fds->fds[i];
		}
	}
	fds->count = kept;
}

aud_error aud_socket_set_platform_wait(aud_socket_set *set, const aud_time *wait)
{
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
	uint16_t slots[3][AUD_FD_SET_MAX];
	/* Reads get a record each (a set holds no duplicates); write and
	 * exception readiness of a descriptor share its record. */
	for (uint32_t i = 0; i < set->read.count; i++)
	{
		pfds[n].fd = set->read.fds[i];
		pfds[n].events = POLLIN;
		pfds[n].revents = 0;
		slots[0][i] = (uint16_t)n++;
	}
	for (uint32_t i = 0; i < set->write.count; i++)
	{
		slots[1][i] = (uint16_t)find_or_add(pfds, &n, set->write.fds[i]);
		pfds[slots[1][i]].events |= POLLOUT;
	}
	for (uint32_t i = 0; i < set->except.count; i++)
	{
		slots[2][i] = (uint16_t)find_or_add(pfds, &n, set->except.fds[i]);
		pfds[slots[2][i]].events |= POLLPRI;
	}

	struct timespec ts;
	if (wait)
	{
		ts.tv_sec = wait->tv_sec;
		ts.tv_nsec = (long)wait->tv_usec * 1000L;
	}
	int rc = ppoll(pfds, (nfds_t)n, wait ? &ts : NULL, NULL);
	aud_error e = rc < 0 ? aud_error_from_errno(errno) : AUD_SUCCESS;
	if (e == AUD_SUCCESS)
	{
		/* A closed or failed descriptor counts as readable, as with
		 * select(): the read then reports the error. */
		keep_ready(&set->read, slots[0], pfds, POLLIN | POLLERR | POLLHUP | POLLNVAL);
		keep_ready(&set->write, slots[1], pfds, POLLOUT | POLLERR | POLLHUP | POLLNVAL);
		keep_ready(&set->except, slots[2], pfds, POLLPRI);
	}
	if (pfds != stack_pfds)
	{
		free(pfds);
	}
	return e;
}
