/* The DNS-SD library on POSIX is linked with the program. */
#include "browse/dnssd_api.h"

bool dnssd_api_available(void)
{
	return true;
}
