/* Waiting on a socket set with Winsock's select(), whose fd_set is a count
 * and an array of handles like aud_fd_set (here sized for 1,024 sockets). */
#define FD_SETSIZE 1024
#include "aud/aud_socket_platform.h"

#include <stdlib.h>
#include <string.h>

_Static_assert(FD_SETSIZE == AUD_FD_SET_MAX, "fd_set holds as many sockets as aud_fd_set");

/* Copies an aud_fd_set into a Winsock fd_set (NULL when it is empty, since
 * select() wants at least one socket over the three sets). */
static fd_set *to_winsock(const aud_fd_set *in, fd_set *out)
{
	if (in->count == 0)
	{
		return NULL;
	}
	out->fd_count = in->count;
	memcpy(out->fd_array, in->fds, in->count * sizeof in->fds[0]);
	return out;
}

static void from_winsock(aud_fd_set *out, const fd_set *in)
{
	if (!in)
	{
		out->count = 0;
		return;
	}
	out->count = in->fd_count;
	memcpy(out->fds, in->fd_array, in->fd_count * sizeof in->fd_array[0]);
}

/* A handle that is not an open socket makes select() fail as a whole
 * (WSAENOTSOCK). Then exactly those handles are reported ready, so that
 * their handlers run and meet the error, as with a closed descriptor on
 * POSIX. */
static void keep_dead(aud_fd_set *fds)
{
	uint32_t kept = 0;
	for (uint32_t i = 0; i < fds->count; i++)
	{
		int type = 0;
		int len = sizeof type;
		if (getsockopt(fds->fds[i], SOL_SOCKET, SO_TYPE, (char *)&type, &len) != 0)
		{
			fds->fds[kept++] = fds->fds[i];
		}
	}
	fds->count = kept;
}

aud_error aud_socket_set_platform_wait(aud_socket_set *set, const aud_time *wait)
{
	if (set->read.count + set->write.count + set->except.count == 0)
	{
		/* Nothing to wait on: only the time passes. */
		if (wait)
		{
			aud_sleep(wait);
		}
		return AUD_SUCCESS;
	}
	struct timeval tv;
	if (wait)
	{
		tv.tv_sec = wait->tv_sec;
		tv.tv_usec = wait->tv_usec;
	}

	/* Three fd_sets of 1,024 handles are 24 KiB: kept off the stack. */
	fd_set *sets = malloc(3 * sizeof *sets);
	if (!sets)
	{
		return AUD_ERR_NOMEMORY;
	}
	fd_set *r = to_winsock(&set->read, &sets[0]);
	fd_set *w = to_winsock(&set->write, &sets[1]);
	fd_set *x = to_winsock(&set->except, &sets[2]);
	int rc = select(0, r, w, x, wait ? &tv : NULL);
	aud_error e = AUD_SUCCESS;
	if (rc == SOCKET_ERROR)
	{
		int err = WSAGetLastError();
		if (err == WSAENOTSOCK)
		{
			keep_dead(&set->read);
			keep_dead(&set->write);
			set->except.count = 0;
		}
		else
		{
			e = aud_error_from_system((uint32_t)err);
		}
	}
	else
	{
		from_winsock(&set->read, r);
		from_winsock(&set->write, w);
		from_winsock(&set->except, x);
	}
	free(sets);
	return e;
}
