/* Error codes of the media-network stack.
 *
 * Every operation of the stack returns an aud_error; 0 is success. The codes
 * run from 0 to 51 without gaps, each with a name and a text. */
#ifndef AUD_ERROR_H
#define AUD_ERROR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t aud_error;

enum
{
	AUD_SUCCESS = 0,
	AUD_ERR_DONE = 1,
	AUD_ERR_SYSTEM = 2,
	AUD_ERR_INVALIDPARAMETER = 3,
	AUD_ERR_INVALIDDATA = 4,
	AUD_ERR_INVALIDSTATE = 5,
	AUD_ERR_NOMEMORY = 6,
	AUD_ERR_INTERRUPTED = 7,
	AUD_ERR_TRUNCATED = 8,
	AUD_ERR_NOTSUPPORTED = 9,
	AUD_ERR_TIMEDOUT = 10,
	AUD_ERR_NOTFOUND = 11,
	AUD_ERR_DNSSDFAIL = 12,
	AUD_ERR_RANGE = 13,
	AUD_ERR_POLICY = 14,
	AUD_ERR_VERSION = 15,
	AUD_ERR_CANCELLED = 16,
	AUD_ERR_CLOSING = 17,
	AUD_ERR_ACCES = 18,
	AUD_ERR_ADDRINUSE = 19,
	AUD_ERR_ADDRNOTAVAIL = 20,
	AUD_ERR_AFNOSUPPORT = 21,
	AUD_ERR_ALREADY = 22,
	AUD_ERR_BADF = 23,
	AUD_ERR_CONNABORTED = 24,
	AUD_ERR_CONNREFUSED = 25,
	AUD_ERR_CONNRESET = 26,
	AUD_ERR_DESTADDRREQ = 27,
	AUD_ERR_FAULT = 28,
	AUD_ERR_HOSTUNREACH = 29,
	AUD_ERR_INPROGRESS = 30,
	AUD_ERR_ISCONN = 31,
	AUD_ERR_MFILE = 32,
	AUD_ERR_MSGSIZE = 33,
	AUD_ERR_NETDOWN = 34,
	AUD_ERR_NETRESET = 35,
	AUD_ERR_NETUNREACH = 36,
	AUD_ERR_NOBUFS = 37,
	AUD_ERR_NODATA = 38,
	AUD_ERR_NODEV = 39,
	AUD_ERR_NOPROTOOPT = 40,
	AUD_ERR_NORECOVERY = 41,
	AUD_ERR_NOTCONN = 42,
	AUD_ERR_NOTINITIALISED = 43,
	AUD_ERR_NOTSOCK = 44,
	AUD_ERR_PROTONOSUPPORT = 45,
	AUD_ERR_PROTOTYPE = 46,
	AUD_ERR_SHUTDOWN = 47,
	AUD_ERR_SOCKTNOSUPPORT = 48,
	AUD_ERR_TRYAGAIN = 49,
	AUD_ERR_NOTRUNNING = 50,
	AUD_ERR_BANDWIDTH_EXCEEDED = 51
};

/* Size of the buffer aud_error_get_message writes into. */
#define AUD_ERROR_MESSAGE_SIZE 513

/* The code's name ("NOMEMORY"), or NULL for a code outside the table. */
const char *aud_error_get_name(aud_error code);

/* The code's text ("out of memory"), or NULL for a code outside the table. */
const char *aud_error_get_text(aud_error code);

/* Writes the printable form of an error into buf (AUD_ERROR_MESSAGE_SIZE
 * bytes) and returns buf. */
char *aud_error_get_message(aud_error code, char buf[AUD_ERROR_MESSAGE_SIZE]);

/* The aud_error for a Windows or Winsock error number. */
aud_error aud_error_from_system(uint32_t number);

#ifndef _WIN32
/* The aud_error for a POSIX errno value. */
aud_error aud_error_from_errno(int err);
#endif

#ifdef __cplusplus
}
#endif

#endif
