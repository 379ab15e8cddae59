/* The socket set and its three descriptor sets, and the wait on them over
 * the platform's call (aud_socket_platform.h). */
#include "aud/aud_sockets.h"
#include "aud/aud_socket_platform.h"

#include <string.h>

void aud_socket_set_clear(aud_socket_set *set)
{
	if (set)
	{
		/* Only the counts are reset; the handle arrays keep old values that the counts hide. */
		set->count = 0;
		set->read.count = 0;
		set->write.count = 0;
		set->except.count = 0;
	}
}

aud_fd_set *aud_socket_set_get(aud_socket_set *set, int kind)
{
	if (!set)
	{
		return NULL;
	}
	switch (kind)
	{
	case 0: return &set->read;
	case 1: return &set->write;
	case 2: return &set->except;
	default: return NULL;
	}
}

bool aud_fd_set_contains(const aud_fd_set *fds, aud_socket sock)
{
	for (uint32_t i = 0; fds && i < fds->count; i++)
	{
		if (fds->fds[i] == sock)
		{
			return true;
		}
	}
	return false;
}

bool aud_fd_set_add(aud_fd_set *fds, aud_socket sock)
{
	if (!fds)
	{
		return false;
	}
	/* The duplicate check comes before the capacity check, so adding a socket already in a full
	   set still returns true. */
	if (aud_fd_set_contains(fds, sock))
	{
		return true;
	}
	if (fds->count >= AUD_FD_SET_MAX)
	{
		return false;
	}
	fds->fds[fds->count++] = sock;
	return true;
}

bool aud_fd_set_remove(aud_fd_set *fds, aud_socket sock)
{
	for (uint32_t i = 0; fds && i < fds->count; i++)
	{
		if (fds->fds[i] == sock)
		{
			/* Shifts the tail down one place to keep the order: with count 4 and i 1, the entries
			   at 2 and 3 move to 1 and 2. */
			memmove(&fds->fds[i], &fds->fds[i + 1], (fds->count - i - 1) * sizeof fds->fds[0]);
			fds->count--;
			return true;
		}
	}
	return false;
}

aud_error aud_socket_set_select(aud_socket_set *set, const aud_time *timeout, int *out_ready)
{
	if (out_ready)
	{
		*out_ready = 0;
	}
	/* Counts above the maximum are refused before the platform wait indexes its fixed-size arrays
	   by them. */
	if (!set || set->read.count > AUD_FD_SET_MAX || set->write.count > AUD_FD_SET_MAX ||
		set->except.count > AUD_FD_SET_MAX)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_time wait;
	if (timeout)
	{
		wait = *timeout;
		/* Normalising first makes any negative timeout show as tv_sec < 0: {2, -3000000} becomes
		   {-1, 0}, then zero, which means just look; the caller's timeout itself is not changed. */
		aud_time_normalise(&wait);
		if (wait.tv_sec < 0)
		{
			wait.tv_sec = 0;
			wait.tv_usec = 0;
		}
	}
	aud_error e = aud_socket_set_platform_wait(set, timeout ? &wait : NULL);
	if (e != AUD_SUCCESS)
	{
		aud_socket_set_clear(set);
		return e;
	}
	/* The sum of the three sets, so a socket ready for both reading and writing counts twice. */
	set->count = set->read.count + set->write.count + set->except.count;
	if (out_ready)
	{
		*out_ready = (int)set->count;
	}
	return AUD_SUCCESS;
}
