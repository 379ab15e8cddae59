/* Platform start-up on POSIX: sockets need no start-up; only the C library's
 * random generator is seeded. Writes to a closed peer are sent with
 * MSG_NOSIGNAL, so SIGPIPE is left alone. */
#include "aud/aud_platform.h"
#include "aud/aud_time.h"

#include <stdlib.h>
#include <unistd.h>

aud_error aud_platform_startup(void)
{
	int64_t now = 0;
	aud_time_wall_clock(&now);
	srand((unsigned int)(now / AUD_USEC_PER_SEC) ^ (unsigned int)(now % AUD_USEC_PER_SEC));
	return AUD_SUCCESS;
}

void aud_platform_shutdown(void)
{}

uint32_t aud_platform_process_id(void)
{
	return (uint32_t)getpid();
}
