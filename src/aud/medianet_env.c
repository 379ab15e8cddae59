/* The top-level environment. */
#include "aud/medianet_env.h"
#include "aud/medianet_registry.h"

#include <stdlib.h>

/* The environment has no settings of its own; the record keeps the callers'
 * new-pass-delete shape. */
struct medianet_env_config
{
	uint8_t unused;
};

/* shared is a counted reference to the process-wide aud_env and is released on delete. env is the
   private aud_env whose logger and event loop the stack uses. */
struct medianet_env
{
	aud_env *shared;
	aud_env *env;
	medianet_registry *registry;
	aud_sockets *sockets;
};

medianet_env_config *medianet_env_config_new(void)
{
	return calloc(1, sizeof(medianet_env_config));
}

void medianet_env_config_delete(medianet_env_config *config)
{
	free(config);
}

void medianet_env_delete(medianet_env *env)
{
	if (!env)
	{
		return;
	}
	/* Teardown runs in reverse of construction: socket adapter, registry, private env, then the
	   shared reference. Members never built are still NULL from calloc, so this also cleans up
	   after a failed medianet_env_new. */
	aud_sockets_delete(env->sockets);
	medianet_registry_delete(env->registry);
	aud_env_delete(env->env);
	if (env->shared)
	{
		aud_env_release(env->shared);
	}
	free(env);
}

aud_error medianet_env_new(const medianet_env_config *config, medianet_env **out)
{
	if (!out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	(void)config;
	medianet_env *env = calloc(1, sizeof *env);
	if (!env)
	{
		return AUD_ERR_NOMEMORY;
	}
	/* Each step runs only after the previous one succeeded, and the first error is returned. */
	aud_error e = aud_env_acquire(&env->shared);
	if (e == AUD_SUCCESS)
	{
		e = aud_env_new(AUD_ENV_OPTION_LOGGER | AUD_ENV_OPTION_EVENT_LOOP, &env->env);
	}
	if (e == AUD_SUCCESS)
	{
		e = medianet_registry_new(env->env, &env->registry);
	}
	if (e == AUD_SUCCESS)
	{
		/* Stores the registry as the private env's context. */
		e = aud_env_set_context(env->env, env->registry, NULL);
	}
	if (e == AUD_SUCCESS)
	{
		e = aud_sockets_new(env->env, &env->sockets);
	}
	if (e != AUD_SUCCESS)
	{
		medianet_env_delete(env);
		return e;
	}
	*out = env;
	return AUD_SUCCESS;
}

aud_env *medianet_env_get_aud_env(const medianet_env *env)
{
	return env ? env->env : NULL;
}

aud_sockets *medianet_env_get_sockets(const medianet_env *env)
{
	return env ? env->sockets : NULL;
}

medianet_registry *medianet_env_get_registry(const medianet_env *env)
{
	return env ? env->registry : NULL;
}

aud_event_loop *medianet_env_get_event_loop(const medianet_env *env)
{
	return aud_env_get_event_loop(medianet_env_get_aud_env(env));
}

aud_logger *medianet_env_get_logger(const medianet_env *env)
{
	return aud_env_get_logger(medianet_env_get_aud_env(env));
}
