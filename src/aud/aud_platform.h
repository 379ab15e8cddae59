/* Platform start-up and shut-down, run by the first and last reference on
 * the shared environment. */
#ifndef AUD_PLATFORM_H
#define AUD_PLATFORM_H

#include <stdint.h>

#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prepares the platform for sockets and seeds rand() from the clock. */
aud_error aud_platform_startup(void);
void aud_platform_shutdown(void);

/* The id of this process. */
uint32_t aud_platform_process_id(void);

#ifdef __cplusplus
}
#endif

#endif
