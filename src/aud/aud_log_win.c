/* The debug output stream on Windows: the debugger's string channel. */
#include "aud/aud_log_platform.h"

#include <windows.h>

void aud_log_platform_debug_output(void *context, const char *text)
{
	(void)context;
	OutputDebugStringA(text ? text : "");
}
