/* The component registry: a list of attachments and the domain they are in
 * (always none here). */
#include "aud/medianet_registry.h"

#include <stdlib.h>
#include <string.h>

/* next links attachments newest first. on_change and context are kept for each attachment. */
struct medianet_component
{
	medianet_component *next;
	medianet_registry *registry;
	medianet_component_kind kind;
	medianet_domain_changed on_change;
	void *context;
};

struct medianet_registry
{
	aud_env *env;
	medianet_component *components;
	medianet_domain_info domain;
	uint32_t mode;
};

aud_error medianet_registry_new(aud_env *env, medianet_registry **out)
{
	if (!env || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	medianet_registry *r = calloc(1, sizeof *r);
	if (!r)
	{
		return AUD_ERR_NOMEMORY;
	}
	r->env = env;
	/* An identity of all 0xFF bytes stands for no domain. flags, enable and mode start at their
	   adhoc values, and nothing here changes them. */
	memset(r->domain.id.bytes, 0xFF, sizeof r->domain.id.bytes);
	r->domain.flags = MEDIANET_DISCOVERY_FLAGS_ADHOC;
	r->domain.enable = MEDIANET_DISCOVERY_ENABLE;
	r->mode = MEDIANET_REGISTRY_MODE_ADHOC;
	*out = r;
	return AUD_SUCCESS;
}

void medianet_registry_delete(medianet_registry *registry)
{
	if (!registry)
	{
		return;
	}
	/* Frees every attachment still listed, so owners must not detach after the registry is gone. */
	medianet_component *c = registry->components;
	while (c)
	{
		medianet_component *next = c->next;
		free(c);
		c = next;
	}
	free(registry);
}

aud_error medianet_registry_attach(medianet_registry *registry, medianet_component_kind kind,
	medianet_domain_changed on_change, void *context, medianet_component **out)
{
	if (!registry || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	medianet_component *c = calloc(1, sizeof *c);
	if (!c)
	{
		return AUD_ERR_NOMEMORY;
	}
	c->registry = registry;
	c->kind = kind;
	c->on_change = on_change;
	c->context = context;
	/* Pushed at the head, so attaching the same owner twice makes two separate entries. */
	c->next = registry->components;
	registry->components = c;
	*out = c;
	return AUD_SUCCESS;
}

aud_error medianet_registry_detach(medianet_registry *registry, medianet_component *component)
{
	/* A NULL component succeeds, which lets owners detach an attachment that creation never made.
	   A component not in this registry gives INVALIDPARAMETER and is not freed. */
	if (!component)
	{
		return AUD_SUCCESS;
	}
	if (!registry)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	for (medianet_component **link = &registry->components; *link; link = &(*link)->next)
	{
		if (*link == component)
		{
			*link = component->next;
			free(component);
			return AUD_SUCCESS;
		}
	}
	return AUD_ERR_INVALIDPARAMETER;
}

unsigned int medianet_registry_count(const medianet_registry *registry, unsigned int kind)
{
	unsigned int n = 0;
	for (const medianet_component *c = registry ? registry->components : NULL; c; c = c->next)
	{
		/* kind 0 counts every attachment: with two routing attachments and one domain attachment,
		   kind 0 gives 3. */
		n += kind == 0 || (unsigned int)c->kind == kind;
	}
	return n;
}

aud_error medianet_registry_get_domain_info(const medianet_registry *registry, medianet_domain_info *out)
{
	if (!registry || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	*out = registry->domain;
	return AUD_SUCCESS;
}

uint32_t medianet_registry_get_mode(const medianet_registry *registry)
{
	return registry ? registry->mode : 0;
}

aud_env *medianet_registry_get_env(const medianet_registry *registry)
{
	return registry ? registry->env : NULL;
}
