/* A ConMon client's domain component: without a domain manager it reports
 * no domain and never sends an event. */
#include "aud/medianet_core_component.h"

#include <stdlib.h>
#include <string.h>

/* Mode reported when there is no component at all. */
#define MODE_WITHOUT_COMPONENT 3u

/* registry serves both detach and domain lookups. handler and context are stored, and started is
   only set by medianet_core_component_start. */
struct medianet_core_component
{
	medianet_registry *registry;
	medianet_component *attachment;
	medianet_core_event_handler handler;
	void *context;
	bool started;
};

aud_error medianet_core_component_new(medianet_registry *registry, medianet_core_event_handler handler,
	void *context, medianet_core_component **out)
{
	if (!registry || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	medianet_core_component *c = calloc(1, sizeof *c);
	if (!c)
	{
		return AUD_ERR_NOMEMORY;
	}
	/* Attached with no change callback, so the registry has nothing to call for this component. On
	   failure the allocation is freed and nothing stays attached. */
	aud_error e = medianet_registry_attach(registry, MEDIANET_COMPONENT_DOMAIN, NULL, c, &c->attachment);
	if (e != AUD_SUCCESS)
	{
		free(c);
		return e;
	}
	c->registry = registry;
	c->handler = handler;
	c->context = context;
	*out = c;
	return AUD_SUCCESS;
}

void medianet_core_component_delete(medianet_core_component *component)
{
	if (component)
	{
		medianet_registry_detach(component->registry, component->attachment);
		free(component);
	}
}

aud_error medianet_core_component_start(medianet_core_component *component)
{
	if (!component)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	component->started = true;
	return AUD_SUCCESS;
}

void medianet_core_component_get_domain_id(const medianet_core_component *component, medianet_domain_id *out)
{
	if (!out)
	{
		return;
	}
	medianet_domain_info info;
	/* The identity is the registry's copy, which medianet_registry_new fills with 0xFF bytes. A
	   NULL component or a failed lookup fills the same all-ones identity directly. */
	if (component && medianet_registry_get_domain_info(component->registry, &info) == AUD_SUCCESS)
	{
		*out = info.id;
	}
	else
	{
		memset(out->bytes, 0xFF, sizeof out->bytes);
	}
}

uint32_t medianet_core_component_get_mode(const medianet_core_component *component)
{
	/* Returns the adhoc mode constant for any component without reading the registry's mode field. */
	return component ? MEDIANET_REGISTRY_MODE_ADHOC : MODE_WITHOUT_COMPONENT;
}

bool medianet_core_component_is_domain_changing(const medianet_core_component *component)
{
	(void) component;
	/* Always false, and the connection state below is always disconnected, because there is no
	   domain manager to change either. */
	return false;
}

uint32_t medianet_core_component_get_connection_state(const medianet_core_component *component)
{
	(void) component;
	return MEDIANET_CORE_STATE_DISCONNECTED;
}

void * medianet_core_component_get_context(const medianet_core_component *component)
{
	return component ? component->context : NULL;
}
