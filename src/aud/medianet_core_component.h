/* The domain component a ConMon client gets from the component registry.
 *
 * It reports what domain management knows: here always no domain (identity
 * all ones), mode 1, no domain change in progress, not connected to a domain
 * manager, and it sends no events. */
#ifndef MEDIANET_CORE_COMPONENT_H
#define MEDIANET_CORE_COMPONENT_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/medianet_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct medianet_core_component medianet_core_component;

/* Event bits a component could send to its owner. */
#define MEDIANET_CORE_EVENT_DOMAIN_CHANGING 0x1u
#define MEDIANET_CORE_EVENT_DOMAIN_CHANGED 0x2u
#define MEDIANET_CORE_EVENT_CONNECTION_CHANGED 0x4u

/* Domain-manager connection states. */
#define MEDIANET_CORE_STATE_DISCONNECTED 0u
#define MEDIANET_CORE_STATE_CONNECTED 2u

typedef void (*medianet_core_event_handler)(medianet_core_component *component, uint32_t events, void *context);

/* Creates the component for one client, attached to the registry as a
 * MEDIANET_COMPONENT_DOMAIN. handler (may be NULL) would receive domain events.
 * INVALIDPARAMETER without registry or out; NOMEMORY. */
aud_error medianet_core_component_new(medianet_registry *registry, medianet_core_event_handler handler,
	void *context, medianet_core_component **out);

/* Detaches and frees the component (NULL accepted). */
void medianet_core_component_delete(medianet_core_component *component);

/* Starts the component (nothing to do without a domain manager). */
aud_error medianet_core_component_start(medianet_core_component *component);

/* Identity all ones (also for a NULL component). */
void medianet_core_component_get_domain_id(const medianet_core_component *component, medianet_domain_id *out);

/* 1 here; 3 for a NULL component. */
uint32_t medianet_core_component_get_mode(const medianet_core_component *component);

bool medianet_core_component_is_domain_changing(const medianet_core_component *component);

/* MEDIANET_CORE_STATE_DISCONNECTED here. */
uint32_t medianet_core_component_get_connection_state(const medianet_core_component *component);

void * medianet_core_component_get_context(const medianet_core_component *component);

#ifdef __cplusplus
}
#endif

#endif
