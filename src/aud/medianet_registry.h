/* The component registry of a medianet_env.
 *
 * Parts of the stack (the cmm client, a browse, the routing-devices object)
 * attach themselves here and detach again. The registry tells them, and the
 * ConMon client, the domain they work in. No domain manager is ever
 * configured in this system, so the registry always reports "no managed
 * domain": identity all ones, discovery flags 5 with enable 1 (ad-hoc
 * discovery only), mode 1, and it never sends a domain change. */
#ifndef MEDIANET_REGISTRY_H
#define MEDIANET_REGISTRY_H

#include <stdint.h>

#include "aud/aud_env.h"
#include "aud/aud_error.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MEDIANET_DOMAIN_ID_SIZE 16

/* A domain identity: all ones = no domain (ad hoc), all zero = not known yet,
 * anything else = a managed domain. */
typedef struct medianet_domain_id
{
	uint8_t bytes[MEDIANET_DOMAIN_ID_SIZE];
} medianet_domain_id;

/* Discovery flag bits reported outside a managed domain (ad hoc = 0x1,
 * local = 0x4). */
#define MEDIANET_DISCOVERY_FLAGS_ADHOC 5u
#define MEDIANET_DISCOVERY_ENABLE 1u

/* The domain information a browse reads. */
typedef struct medianet_domain_info
{
	medianet_domain_id id;
	uint32_t flags;  /* discovery flags: 5 outside a managed domain */
	uint32_t enable; /* bit 0 set: discovery enabled */
} medianet_domain_info;

/* Registry modes: 1 = no domain management (ad hoc), 2 = managed. */
#define MEDIANET_REGISTRY_MODE_ADHOC 1u
#define MEDIANET_REGISTRY_MODE_MANAGED 2u

typedef enum medianet_component_kind
{
	MEDIANET_COMPONENT_CMM = 1,
	MEDIANET_COMPONENT_BROWSE = 2,
	MEDIANET_COMPONENT_ROUTING = 3,
	MEDIANET_COMPONENT_CONMON = 4,
	MEDIANET_COMPONENT_DOMAIN = 5
} medianet_component_kind;

typedef struct medianet_registry medianet_registry;

/* One attachment to the registry. */
typedef struct medianet_component medianet_component;

/* Called when the domain changes (never in this system): info is the new
 * domain information. */
typedef void (*medianet_domain_changed)(void *context, const medianet_domain_info *info);

/* Made by medianet_env_new (stored as the private aud_env's context). */
aud_error medianet_registry_new(aud_env *env, medianet_registry **out);

/* Frees the registry; components still attached are detached and freed. */
void medianet_registry_delete(medianet_registry *registry);

/* Attaches a component of the given kind; on_change (may be NULL) receives
 * domain changes with context. INVALIDPARAMETER without registry or out;
 * NOMEMORY. */
aud_error medianet_registry_attach(medianet_registry *registry, medianet_component_kind kind,
	medianet_domain_changed on_change, void *context, medianet_component **out);

/* Detaches and frees a component (NULL accepted). INVALIDPARAMETER if it is
 * not attached to this registry. */
aud_error medianet_registry_detach(medianet_registry *registry, medianet_component *component);

/* Number of attached components of a kind (0 for kind 0: all kinds). */
unsigned int medianet_registry_count(const medianet_registry *registry, unsigned int kind);

/* The current domain information: identity all ones, flags 5, enable 1. */
aud_error medianet_registry_get_domain_info(const medianet_registry *registry, medianet_domain_info *out);

/* The registry's mode (MEDIANET_REGISTRY_MODE_ADHOC here); 0 without registry. */
uint32_t medianet_registry_get_mode(const medianet_registry *registry);

aud_env *medianet_registry_get_env(const medianet_registry *registry);

#ifdef __cplusplus
}
#endif

#endif
