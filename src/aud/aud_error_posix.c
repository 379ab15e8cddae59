/* POSIX errno values as error codes, and the text of the last errno. */
#include "aud/aud_error.h"
#include "aud/aud_error_platform.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* Several errno values fold into one code (EPIPE and ECONNRESET both give CONNRESET); anything
   unlisted becomes SYSTEM. */
aud_error aud_error_from_errno(int err)
{
	switch (err)
	{
	/* errno 0 means no error. */
	case 0: return AUD_SUCCESS;
	case EINVAL: return AUD_ERR_INVALIDPARAMETER;
	case ENAMETOOLONG: return AUD_ERR_INVALIDPARAMETER;
	case ENOMEM: return AUD_ERR_NOMEMORY;
	case EINTR: return AUD_ERR_INTERRUPTED;
	case EOPNOTSUPP: return AUD_ERR_NOTSUPPORTED;
#if ENOTSUP != EOPNOTSUPP
	/* Where ENOTSUP equals EOPNOTSUPP, a second case label with the same value would not compile,
	   hence the guard. */
	case ENOTSUP: return AUD_ERR_NOTSUPPORTED;
#endif
	case ENOSYS: return AUD_ERR_NOTSUPPORTED;
	case ETIMEDOUT: return AUD_ERR_TIMEDOUT;
	/* EAGAIN from a non-blocking or timed call is counted as a timeout. */
	case EAGAIN: return AUD_ERR_TIMEDOUT;
#if EWOULDBLOCK != EAGAIN
	case EWOULDBLOCK: return AUD_ERR_TIMEDOUT;
#endif
	case ENOENT: return AUD_ERR_NOTFOUND;
	case ENOTDIR: return AUD_ERR_NOTFOUND;
	case ERANGE: return AUD_ERR_RANGE;
	case EOVERFLOW: return AUD_ERR_RANGE;
	case ECANCELED: return AUD_ERR_CANCELLED;
	case EACCES: return AUD_ERR_ACCES;
	case EPERM: return AUD_ERR_ACCES;
	case EADDRINUSE: return AUD_ERR_ADDRINUSE;
	case EADDRNOTAVAIL: return AUD_ERR_ADDRNOTAVAIL;
	case EAFNOSUPPORT: return AUD_ERR_AFNOSUPPORT;
	case EALREADY: return AUD_ERR_ALREADY;
	/* An object that already exists is reported as ALREADY. */
	case EEXIST: return AUD_ERR_ALREADY;
	case EBADF: return AUD_ERR_BADF;
	case ECONNABORTED: return AUD_ERR_CONNABORTED;
	case ECONNREFUSED: return AUD_ERR_CONNREFUSED;
	case ECONNRESET: return AUD_ERR_CONNRESET;
	case EPIPE: return AUD_ERR_CONNRESET;
	case EDESTADDRREQ: return AUD_ERR_DESTADDRREQ;
	case EFAULT: return AUD_ERR_FAULT;
	case EHOSTUNREACH: return AUD_ERR_HOSTUNREACH;
	case EHOSTDOWN: return AUD_ERR_HOSTUNREACH;
	case EINPROGRESS: return AUD_ERR_INPROGRESS;
	case EISCONN: return AUD_ERR_ISCONN;
	case EMFILE: return AUD_ERR_MFILE;
	case ENFILE: return AUD_ERR_MFILE;
	case EMSGSIZE: return AUD_ERR_MSGSIZE;
	case ENETDOWN: return AUD_ERR_NETDOWN;
	case ENETRESET: return AUD_ERR_NETRESET;
	case ENETUNREACH: return AUD_ERR_NETUNREACH;
	case ENOBUFS: return AUD_ERR_NOBUFS;
	case ENODATA: return AUD_ERR_NODATA;
	case ENODEV: return AUD_ERR_NODEV;
	case ENXIO: return AUD_ERR_NODEV;
	case ENOPROTOOPT: return AUD_ERR_NOPROTOOPT;
	case ENOTCONN: return AUD_ERR_NOTCONN;
	case ENOTSOCK: return AUD_ERR_NOTSOCK;
	case EPROTONOSUPPORT: return AUD_ERR_PROTONOSUPPORT;
	case EPROTOTYPE: return AUD_ERR_PROTOTYPE;
	case ESHUTDOWN: return AUD_ERR_SHUTDOWN;
	case ESOCKTNOSUPPORT: return AUD_ERR_SOCKTNOSUPPORT;
	/* The number is lost here; only aud_error_platform_last still gives the raw errno. */
	default: return AUD_ERR_SYSTEM;
	}
}

uint32_t aud_error_platform_last(char *text, size_t size)
{
	/* errno is saved first because strerror_r and snprintf may change it. */
	int err = errno;
	if (text && size)
	{
		/* The text starts empty, so errno 0 or a failed lookup leaves "". */
		text[0] = '\0';
		if (err != 0)
		{
			char tmp[AUD_ERROR_SYSTEM_TEXT_SIZE];
			/* The GNU strerror_r may return a static string instead of
			 * filling tmp; the XSI one returns an int. */
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
			const char *s = strerror_r(err, tmp, sizeof tmp);
#else
			/* The XSI form returns 0 on success and fills tmp; on failure the text stays empty. */
			const char *s = strerror_r(err, tmp, sizeof tmp) == 0 ? tmp : "";
#endif
			/* snprintf cuts the text to size and always terminates it. */
			snprintf(text, size, "%s", s ? s : "");
		}
	}
	/* errno is restored so a later reader sees the same error. */
	errno = err;
	/* The raw errno is returned as an unsigned number for the caller's hex print. */
	return (uint32_t)err;
}
