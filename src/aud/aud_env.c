/* The shared environment and private environments. */
#include "aud/aud_env.h"
#include "aud/aud_platform.h"

#include <stdio.h>
#include <stdlib.h>

/* ENV_HEAP frees the struct itself on release, the OWNS bits let free_parts delete that part, and
   ENV_NO_RELEASE makes aud_env_release refuse the environment. */
enum
{
	ENV_HEAP = 0x1,
	ENV_OWNS_LOGGER = 0x2,
	ENV_OWNS_LOOP = 0x4,
	ENV_NO_RELEASE = 0x8
};

struct aud_env
{
	void *context;
	aud_env_cleanup cleanup;
	aud_logger *logger;
	aud_event_loop *loop;
	/* Only g_shared counts references. */
	uint32_t refcount; /* shared environment only */
	uint32_t flags;
};

/* Static storage starts zeroed, so the first acquire sees refcount 0. */
static aud_env g_shared;

aud_error aud_env_acquire(aud_env **out)
{
	if (!out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* The logger is made before platform start-up, so a failed logger leaves the count at 0 with
	   nothing started; any logger error is reported as NOMEMORY. */
	if (g_shared.refcount == 0)
	{
		aud_logger *logger = NULL;
		aud_error e = aud_logger_new(&logger);
		if (e != AUD_SUCCESS)
		{
			return AUD_ERR_NOMEMORY;
		}
		/* The outcome of platform start-up shows in later socket calls. */
		(void)aud_platform_startup();
		g_shared.logger = logger;
		/* Flags are assigned rather than OR-ed: the shared environment owns only its logger and
		   has no loop. */
		g_shared.flags = ENV_OWNS_LOGGER;
	}
	g_shared.refcount++;
	*out = &g_shared;
	return AUD_SUCCESS;
}

/* Deletes only the parts whose ownership bit is set, then clears both pointers. */
static void free_parts(aud_env *env)
{
	if (env->flags & ENV_OWNS_LOOP)
	{
		aud_event_loop_delete(env->loop);
	}
	if (env->flags & ENV_OWNS_LOGGER)
	{
		aud_logger_delete(env->logger);
	}
	env->loop = NULL;
	env->logger = NULL;
}

aud_error aud_env_release(aud_env *env)
{
	if (!env)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (env == &g_shared)
	{
		if (g_shared.refcount == 0)
		{
			return AUD_ERR_INVALIDSTATE;
		}
		/* Example: after two acquires, the first release only drops the count to 1, and the second
		   frees the logger and runs shut-down. */
		if (--g_shared.refcount == 0)
		{
			free_parts(&g_shared);
			g_shared.flags = 0;
			aud_platform_shutdown();
		}
		return AUD_SUCCESS;
	}
	if (env->flags & ENV_NO_RELEASE)
	{
		fprintf(stderr, "Error: This env cannot be cleaned up using aud_env_release!\n");
		return AUD_ERR_INVALIDSTATE;
	}
	if (env->cleanup)
	{
		env->cleanup(env->context);
	}
	free_parts(env);
	if (env->flags & ENV_HEAP)
	{
		free(env);
	}
	return AUD_SUCCESS;
}

aud_error aud_env_new(uint32_t options, aud_env **out)
{
	if (!out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_env *env = calloc(1, sizeof *env);
	if (!env)
	{
		return AUD_ERR_NOMEMORY;
	}
	/* Every environment from here is marked not releasable, so it must go to aud_env_delete. */
	env->flags = ENV_HEAP | ENV_NO_RELEASE;
	aud_error e = AUD_SUCCESS;
	if (options & AUD_ENV_OPTION_LOGGER)
	{
		e = aud_logger_new(&env->logger);
		if (e == AUD_SUCCESS)
		{
			env->flags |= ENV_OWNS_LOGGER;
		}
	}
	/* The loop is tried only when the logger step succeeded or was not asked for. */
	if (e == AUD_SUCCESS && (options & AUD_ENV_OPTION_EVENT_LOOP))
	{
		e = aud_event_loop_new(&env->loop);
		if (e == AUD_SUCCESS)
		{
			env->flags |= ENV_OWNS_LOOP;
		}
	}
	/* If the logger was made but the loop failed, free_parts deletes the owned logger; out is left
	   unchanged. */
	if (e != AUD_SUCCESS)
	{
		free_parts(env);
		free(env);
		return e;
	}
	*out = env;
	return AUD_SUCCESS;
}

void aud_env_delete(aud_env *env)
{
	/* The shared environment is static and ends only through its reference count. */
	if (!env || env == &g_shared)
	{
		return;
	}
	free_parts(env);
	free(env);
}

aud_logger *aud_env_get_logger(const aud_env *env)
{
	return env ? env->logger : NULL;
}

aud_event_loop *aud_env_get_event_loop(const aud_env *env)
{
	return env ? env->loop : NULL;
}

void *aud_env_get_context(const aud_env *env)
{
	return env ? env->context : NULL;
}

aud_error aud_env_set_context(aud_env *env, void *context, aud_env_cleanup cleanup)
{
	if (!env)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	/* Any earlier context is replaced without calling its cleanup. */
	env->context = context;
	env->cleanup = cleanup;
	return AUD_SUCCESS;
}
