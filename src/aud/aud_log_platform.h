/* Platform part of the logger: the debug output stream. */
#ifndef AUD_LOG_PLATFORM_H
#define AUD_LOG_PLATFORM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sends one message to the platform's debug channel (syslog at LOG_DEBUG on
 * POSIX). context is unused. */
void aud_log_platform_debug_output(void *context, const char *text);

#ifdef __cplusplus
}
#endif

#endif
