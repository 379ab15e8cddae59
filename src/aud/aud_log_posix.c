/* The debug output stream on POSIX: syslog at debug priority. */
#include "aud/aud_log_platform.h"

#include <syslog.h>

void aud_log_platform_debug_output(void *context, const char *text)
{
	(void)context;
	syslog(LOG_USER | LOG_DEBUG, "%s", text);
}
