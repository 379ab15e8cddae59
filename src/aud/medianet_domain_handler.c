/* The domain handler: attached to the registry, never in a domain. */
#include "aud/medianet_domain_handler.h"

#include <stdlib.h>

/* retry_seconds is only stored and returned; nothing here schedules a retry. */
struct medianet_domain_handler
{
	medianet_registry *registry;
	medianet_component *attachment;
	uint32_t retry_seconds;
};

aud_error medianet_domain_handler_new(medianet_registry *registry, uint32_t retry_seconds, medianet_domain_handler **out)
{
	if (!registry || !out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	medianet_domain_handler *h = calloc(1, sizeof *h);
	if (!h)
	{
		return AUD_ERR_NOMEMORY;
	}
	/* Attached as a domain component with no change callback. If that fails, the allocation is
	   freed and no handler is returned. */
	aud_error e = medianet_registry_attach(registry, MEDIANET_COMPONENT_DOMAIN, NULL, h, &h->attachment);
	if (e != AUD_SUCCESS)
	{
		free(h);
		return e;
	}
	h->registry = registry;
	h->retry_seconds = retry_seconds;
	*out = h;
	return AUD_SUCCESS;
}

void medianet_domain_handler_delete(medianet_domain_handler *handler)
{
	if (handler)
	{
		medianet_registry_detach(handler->registry, handler->attachment);
		free(handler);
	}
}

uint32_t medianet_domain_handler_get_retry_seconds(const medianet_domain_handler *handler)
{
	/* Returns 0 for a NULL handler, the same value a handler created with zero would report. */
	return handler ? handler->retry_seconds : 0;
}
