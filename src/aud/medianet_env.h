/* The top-level environment of the media-network stack, created first by the
 * application and handed to every client of the stack. */
#ifndef MEDIANET_ENV_H
#define MEDIANET_ENV_H

#include "aud/aud_env.h"
#include "aud/aud_error.h"
#include "aud/aud_sockets.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct medianet_env medianet_env;
typedef struct medianet_env_config medianet_env_config;
struct medianet_registry;

/* The configuration record (NULL when out of memory). */
medianet_env_config *medianet_env_config_new(void);
void medianet_env_config_delete(medianet_env_config *config);

/* Builds, in order: a reference to the shared aud_env, a private aud_env with
 * its own logger and event loop, the component registry and the socket-set
 * adapter. config may be NULL (it holds no setting). INVALIDPARAMETER
 * without out, NOMEMORY; on failure everything built is freed. */
aud_error medianet_env_new(const medianet_env_config *config, medianet_env **out);

/* Tears down in reverse order of construction. NULL is accepted. */
void medianet_env_delete(medianet_env *env);

/* The private aud_env (its logger and event loop are the stack's). */
aud_env *medianet_env_get_aud_env(const medianet_env *env);
aud_sockets *medianet_env_get_sockets(const medianet_env *env);
struct medianet_registry *medianet_env_get_registry(const medianet_env *env);

/* Shortcuts to the private aud_env's event loop and logger. */
aud_event_loop *medianet_env_get_event_loop(const medianet_env *env);
aud_logger *medianet_env_get_logger(const medianet_env *env);

#ifdef __cplusplus
}
#endif

#endif
