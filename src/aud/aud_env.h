/* Environments: the shared, reference-counted one (platform start-up and a
 * shared logger) and private ones that own a logger and an event loop. */
#ifndef AUD_ENV_H
#define AUD_ENV_H

#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/aud_event_loop.h"
#include "aud/aud_log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Option bits of aud_env_new. */
#define AUD_ENV_OPTION_LOGGER 0x2u
#define AUD_ENV_OPTION_EVENT_LOOP 0x4u

typedef struct aud_env aud_env;

/* Called with the context when a releasable private environment is released. */
typedef void (*aud_env_cleanup)(void *context);

/* Takes a reference on the shared environment; the first one runs platform
 * start-up and creates the shared logger (NOMEMORY if that fails). */
aud_error aud_env_acquire(aud_env **out);

/* Drops a reference on the shared environment (at zero: frees its logger and
 * runs platform shut-down). A private environment made by aud_env_new is not
 * released this way: the call prints
 * "Error: This env cannot be cleaned up using aud_env_release!" on standard
 * error, leaves it intact and returns INVALIDSTATE. */
aud_error aud_env_release(aud_env *env);

/* A private environment; AUD_ENV_OPTION_LOGGER gives it its own logger,
 * AUD_ENV_OPTION_EVENT_LOOP its own event loop. Freed with aud_env_delete. */
aud_error aud_env_new(uint32_t options, aud_env **out);

/* Frees a private environment with the logger and loop it owns (the cleanup
 * callback is not called). NULL is accepted. */
void aud_env_delete(aud_env *env);

/* Accessors; NULL for a NULL env or a missing part. */
aud_logger *aud_env_get_logger(const aud_env *env);
aud_event_loop *aud_env_get_event_loop(const aud_env *env);
void *aud_env_get_context(const aud_env *env);

/* The user context and the cleanup callback called with it on release. */
aud_error aud_env_set_context(aud_env *env, void *context, aud_env_cleanup cleanup);

#ifdef __cplusplus
}
#endif

#endif
