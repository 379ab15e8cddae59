/* The domain handler a medianet_env creates: the client side of domain
 * management. No domain manager is configured or discovered in this system,
 * so it stays without a domain; it only keeps its configuration and its place
 * in the component registry. */
#ifndef MEDIANET_DOMAIN_HANDLER_H
#define MEDIANET_DOMAIN_HANDLER_H

#include <stdint.h>

#include "aud/aud_error.h"
#include "aud/medianet_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct medianet_domain_handler medianet_domain_handler;

/* retry_seconds: the configuration's one number (120 by default). */
aud_error medianet_domain_handler_new(medianet_registry *registry, uint32_t retry_seconds, medianet_domain_handler **out);
void medianet_domain_handler_delete(medianet_domain_handler *handler);

uint32_t medianet_domain_handler_get_retry_seconds(const medianet_domain_handler *handler);

#ifdef __cplusplus
}
#endif

#endif
