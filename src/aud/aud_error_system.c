/* Mapping of Windows and Winsock error numbers, kept for a Windows platform
 * layer and for numbers that peers report. */
#include "aud/aud_error.h"

#include <stddef.h>

typedef struct system_entry
{
	aud_error code;
	uint32_t number;
} system_entry;

/* Searched in order; the first match wins. */
static const system_entry k_system[] = {
	{AUD_SUCCESS, 0}, {AUD_ERR_INVALIDPARAMETER, 87}, /* ERROR_INVALID_PARAMETER */
	{AUD_ERR_INVALIDPARAMETER, 10022},                /* WSAEINVAL */
	{AUD_ERR_INVALIDPARAMETER, 123},                  /* ERROR_INVALID_NAME */
	{AUD_ERR_NOMEMORY, 14},                           /* ERROR_OUTOFMEMORY */
	{AUD_ERR_NOMEMORY, 8},                            /* ERROR_NOT_ENOUGH_MEMORY */
	{AUD_ERR_INTERRUPTED, 192},                       /* WAIT_IO_COMPLETION */
	{AUD_ERR_INTERRUPTED, 10004},                     /* WSAEINTR */
	{AUD_ERR_NOTSUPPORTED, 10045},                    /* WSAEOPNOTSUPP */
	{AUD_ERR_TIMEDOUT, 10060},                        /* WSAETIMEDOUT */
	{AUD_ERR_TIMEDOUT, 10035},                        /* WSAEWOULDBLOCK */
	{AUD_ERR_NOTFOUND, 2},                            /* ERROR_FILE_NOT_FOUND */
	{AUD_ERR_NOTFOUND, 3},                            /* ERROR_PATH_NOT_FOUND */
	{AUD_ERR_ACCES, 5},                               /* ERROR_ACCESS_DENIED */
	{AUD_ERR_ACCES, 10013},                           /* WSAEACCES */
	{AUD_ERR_ADDRINUSE, 10048}, {AUD_ERR_ADDRNOTAVAIL, 10049}, {AUD_ERR_AFNOSUPPORT, 10047}, {AUD_ERR_ALREADY, 10037},
	{AUD_ERR_CONNABORTED, 10053}, {AUD_ERR_CONNREFUSED, 10061}, {AUD_ERR_CONNRESET, 10054},
	{AUD_ERR_DESTADDRREQ, 10039}, {AUD_ERR_FAULT, 10014}, {AUD_ERR_HOSTUNREACH, 10065}, {AUD_ERR_INPROGRESS, 10036},
	{AUD_ERR_ISCONN, 10056}, {AUD_ERR_MFILE, 10024}, {AUD_ERR_MSGSIZE, 10040}, {AUD_ERR_NETDOWN, 10050},
	{AUD_ERR_NETRESET, 10052}, {AUD_ERR_NETUNREACH, 10051},    /* WSAENETUNREACH */
	{AUD_ERR_NETUNREACH, 67},                                  /* ERROR_BAD_NET_NAME */
	{AUD_ERR_NETUNREACH, 1232},                                /* ERROR_HOST_UNREACHABLE */
	{AUD_ERR_NETUNREACH, 1231},                                /* ERROR_NETWORK_UNREACHABLE */
	{AUD_ERR_NETUNREACH, 31},                                  /* ERROR_GEN_FAILURE */
	{AUD_ERR_NOBUFS, 10055}, {AUD_ERR_NODATA, 11004},          /* WSANO_DATA */
	{AUD_ERR_NOPROTOOPT, 10042}, {AUD_ERR_NORECOVERY, 11003},  /* WSANO_RECOVERY */
	{AUD_ERR_NOTCONN, 10057}, {AUD_ERR_NOTINITIALISED, 10093}, /* WSANOTINITIALISED */
	{AUD_ERR_NOTSOCK, 10038}, {AUD_ERR_PROTONOSUPPORT, 10043}, {AUD_ERR_PROTOTYPE, 10041}, {AUD_ERR_SHUTDOWN, 10058},
	{AUD_ERR_SOCKTNOSUPPORT, 10044}, {AUD_ERR_TRYAGAIN, 11002}, /* WSATRY_AGAIN */
	{AUD_ERR_ALREADY, 5010},                                    /* ERROR_OBJECT_ALREADY_EXISTS */
	{AUD_ERR_NOTFOUND, 1060},                                   /* ERROR_SERVICE_DOES_NOT_EXIST */
	{AUD_ERR_NOTRUNNING, 0x800706D9u},                          /* HRESULT of EPT_S_NOT_REGISTERED */
	{AUD_ERR_NOTFOUND, 0xE000020Bu},                            /* ERROR_NO_SUCH_DEVINST */
};

aud_error aud_error_from_system(uint32_t number)
{
	size_t i;
	for (i = 0; i < sizeof k_system / sizeof k_system[0]; i++)
	{
		uint32_t n = k_system[i].number;
		/* Small numbers also match an HRESULT that wraps them. */
		uint32_t probe = n <= 0xFFFFu ? (number & 0xFFFFu) : number;
		if (probe == n)
		{
			return k_system[i].code;
		}
	}
	return AUD_ERR_SYSTEM;
}
