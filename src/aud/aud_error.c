/* Names and texts of the error codes, and the printable message. */
#include "aud/aud_error.h"

#include <stddef.h>

#include "aud/aud_log.h"
#include "aud/aud_error_platform.h"

/* One row per code, pairing its name with its text. */
typedef struct error_entry
{
	aud_error code;
	const char *name;
	const char *text;
} error_entry;

/* In code order, ended by an entry without a name. */
static const error_entry k_errors[] = {{AUD_SUCCESS, "SUCCESS", "success"}, {AUD_ERR_DONE, "DONE", "operation done"},
	{AUD_ERR_SYSTEM, "SYSTEM", "system-specific error"},
	{AUD_ERR_INVALIDPARAMETER, "INVALIDPARAMETER", "invalid parameter"},
	{AUD_ERR_INVALIDDATA, "INVALIDDATA", "invalid data"}, {AUD_ERR_INVALIDSTATE, "INVALIDSTATE", "invalid state"},
	{AUD_ERR_NOMEMORY, "NOMEMORY", "out of memory"}, {AUD_ERR_INTERRUPTED, "INTERRUPTED", "interrupted"},
	{AUD_ERR_TRUNCATED, "TRUNCATED", "message truncated"},
	{AUD_ERR_NOTSUPPORTED, "NOTSUPPORTED", "operation not supported"},
	{AUD_ERR_TIMEDOUT, "TIMEDOUT", "operation timed out"}, {AUD_ERR_NOTFOUND, "NOTFOUND", "object or item not found"},
	{AUD_ERR_DNSSDFAIL, "DNSSDFAIL", "DNS-SD system failed"}, {AUD_ERR_RANGE, "RANGE", "data out of range"},
	{AUD_ERR_POLICY, "POLICY", "administrative policy violation"}, {AUD_ERR_VERSION, "VERSION", "unsupported version"},
	{AUD_ERR_CANCELLED, "CANCELLED", "operation was cancelled"}, {AUD_ERR_CLOSING, "CLOSING", "resource is closing"},
	{AUD_ERR_ACCES, "ACCES", "access"}, {AUD_ERR_ADDRINUSE, "ADDRINUSE", "address in use"},
	{AUD_ERR_ADDRNOTAVAIL, "ADDRNOTAVAIL", "address not available"},
	{AUD_ERR_AFNOSUPPORT, "AFNOSUPPORT", "address family not supported"},
	{AUD_ERR_ALREADY, "ALREADY", "operation already in progress"}, {AUD_ERR_BADF, "BADF", "bad file"},
	{AUD_ERR_CONNABORTED, "CONNABORTED", "connection aborted"},
	{AUD_ERR_CONNREFUSED, "CONNREFUSED", "connection refused"}, {AUD_ERR_CONNRESET, "CONNRESET", "connection reset"},
	{AUD_ERR_DESTADDRREQ, "DESTADDRREQ", "destination address required"}, {AUD_ERR_FAULT, "FAULT", "fault"},
	{AUD_ERR_HOSTUNREACH, "HOSTUNREACH", "host unreachable"},
	{AUD_ERR_INPROGRESS, "INPROGRESS", "operation in progress"}, {AUD_ERR_ISCONN, "ISCONN", "socket already connected"},
	{AUD_ERR_MFILE, "MFILE", "too many open files"}, {AUD_ERR_MSGSIZE, "MSGSIZE", "message too long"},
	{AUD_ERR_NETDOWN, "NETDOWN", "network down"}, {AUD_ERR_NETRESET, "NETRESET", "network reset"},
	{AUD_ERR_NETUNREACH, "NETUNREACH", "network unreachable"}, {AUD_ERR_NOBUFS, "NOBUFS", "no buffers"},
	{AUD_ERR_NODATA, "NODATA", "no data"}, {AUD_ERR_NODEV, "NODEV", "no such device"},
	{AUD_ERR_NOPROTOOPT, "NOPROTOOPT", "protocol not available"},
	{AUD_ERR_NORECOVERY, "NORECOVERY", "non-recoverable error"}, {AUD_ERR_NOTCONN, "NOTCONN", "not connected"},
	{AUD_ERR_NOTINITIALISED, "NOTINITIALISED", "not initialised"}, {AUD_ERR_NOTSOCK, "NOTSOCK", "not a socket"},
	{AUD_ERR_PROTONOSUPPORT, "PROTONOSUPPORT", "unsupported protocol"},
	{AUD_ERR_PROTOTYPE, "PROTOTYPE", "wrong protocol type for socket"},
	{AUD_ERR_SHUTDOWN, "SHUTDOWN", "socket has shut down"},
	{AUD_ERR_SOCKTNOSUPPORT, "SOCKTNOSUPPORT", "socket type not supported"},
	{AUD_ERR_TRYAGAIN, "TRYAGAIN", "try again"}, {AUD_ERR_NOTRUNNING, "NOTRUNNING", "not running"},
	{AUD_ERR_BANDWIDTH_EXCEEDED, "BANDWIDTH_EXCEEDED", "bandwidth exceeded"}, {0, NULL, NULL}};

/* A linear search that stops at the sentinel row; a code outside the table, such as 99, gives
   NULL. */
static const error_entry *find_entry(aud_error code)
{
	const error_entry *e;
	/* The loop ends on a NULL name, not a zero code, so the SUCCESS row (code 0) is not taken for
	   the terminator. */
	for (e = k_errors; e->name; e++)
	{
		if (e->code == code)
		{
			return e;
		}
	}
	return NULL;
}

const char *aud_error_get_name(aud_error code)
{
	const error_entry *e = find_entry(code);
	/* NULL for any code not in the table. */
	return e ? e->name : NULL;
}

const char *aud_error_get_text(aud_error code)
{
	const error_entry *e = find_entry(code);
	return e ? e->text : NULL;
}

/* A missing string is printed as "(null)", as the C library does. */
static const char *or_null(const char *s)
{
	/* This keeps NULL away from %s: an unknown code still prints. */
	return s ? s : "(null)";
}

char *aud_error_get_message(aud_error code, char buf[AUD_ERROR_MESSAGE_SIZE])
{
	/* A NULL buffer returns NULL without writing. */
	if (!buf)
	{
		return NULL;
	}
	if (code == AUD_SUCCESS)
	{
		/* Success prints its bare text, with no number or name. */
		aud_snprintf(buf, AUD_ERROR_MESSAGE_SIZE, "%s", "success");
	}
	else if (code == AUD_ERR_SYSTEM)
	{
		char text[AUD_ERROR_SYSTEM_TEXT_SIZE];
		/* The platform reads the thread's last system error and leaves it as it was, so the number
		   here is the failure being described. */
		uint32_t number = aud_error_platform_last(text, sizeof text);
		/* %04x pads to at least four hex digits: errno 2 prints as 0x0002, while a larger number
		   prints in full. */
		aud_snprintf(buf, AUD_ERROR_MESSAGE_SIZE, "System error: %s: (0x%04x)", text, (unsigned int)number);
	}
	else
	{
		/* Code 6 gives "out of memory: (0x0006=NOMEMORY)"; code 99 gives "(null):
		   (0x0063=(null))". */
		aud_snprintf(buf, AUD_ERROR_MESSAGE_SIZE, "%s: (0x%04x=%s)", or_null(aud_error_get_text(code)),
			(unsigned int)code, or_null(aud_error_get_name(code)));
	}
	/* Returning buf lets the call sit directly inside a print. */
	return buf;
}
