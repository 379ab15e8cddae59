/* Platform part of the error texts: the calling thread's last system error. */
#ifndef AUD_ERROR_PLATFORM_H
#define AUD_ERROR_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUD_ERROR_SYSTEM_TEXT_SIZE 1024

/* Reads the thread's last system error number, writes the system's text for
 * it into text (empty for 0) and returns the number. */
uint32_t aud_error_platform_last(char *text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
