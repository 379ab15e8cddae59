/* The text of the calling thread's last Windows error, from the system's
 * message table. */
#include "aud/aud_error_platform.h"

#include <windows.h>

uint32_t aud_error_platform_last(char *text, size_t size)
{
	DWORD err = GetLastError();
	if (text && size)
	{
		text[0] = '\0';
		if (err != 0)
		{
			/* The system's own text, as it gives it (line break included). */
			DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, err,
				MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
				(DWORD)(size > AUD_ERROR_SYSTEM_TEXT_SIZE ? AUD_ERROR_SYSTEM_TEXT_SIZE : size), NULL);
			if (n == 0)
			{
				text[0] = '\0';
			}
		}
	}
	/* Reading the text must not change what a later reader sees. */
	SetLastError(err);
	return (uint32_t)err;
}
