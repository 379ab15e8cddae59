/* A browse: its tree of device nodes kept by the ad-hoc browsing, its
 * callbacks for node events and the DNS-SD service's state. */
#include "browse/db_browse.h"

#include <stdlib.h>
#include <string.h>

#include "aud/aud_log.h"
#include "aud/medianet_env.h"
#include "aud/medianet_registry.h"
#include "browse/db_adhoc_browse.h"

/* Kinds found by DNS-SD devices browsing (everything but channels). */
#define ADHOC_DEVICE_TYPES 0x3du

struct db_browse
{
	medianet_env *env;
	aud_env *aud;
	aud_logger *logger;
	uint32_t types;
	/* Number of set bits among the six DNS-SD kind bits 0x01 to 0x20 of types.
	   db_browse_set_max_sockets needs more sockets than this, one per kind. */
	unsigned int dnssd_types;
	db_browse_config config;
	/* Set by the first start. A later start without a config then keeps the stored one instead of
	   resetting it. */
	bool have_config;
	unsigned int max_sockets;
	bool started;
	void *context;
	db_browse_node_callback callback;
	db_browse_service_callback service_callback;
	db_tree *tree;
	db_adhoc_browse *adhoc;
	medianet_registry *registry;
	medianet_component *component;
	medianet_domain_info domain;
};

static void on_tree_event(void *context, const db_browse_event *event, db_change change)
{
	db_browse *browse = context;
	if (browse->callback)
		browse->callback(browse, event, change);
}

static void on_service(void *context, bool available)
{
	db_browse *browse = context;
	if (browse->service_callback)
		browse->service_callback(browse, available ? DB_BROWSE_SERVICE_AVAILABLE : DB_BROWSE_SERVICE_LOST);
}

static void free_mechanisms(db_browse *browse)
{
	if (browse->adhoc)
	{
		db_adhoc_browse_delete(browse->adhoc);
		browse->adhoc = NULL;
	}
}

/* Order matters: the tree is cleared before the ad-hoc browse stops, so that stop has no nodes
   left to report. started is reset before the restart because db_browse_start_config refuses with
   INVALIDSTATE while started. */
static void on_domain_changed(void *context, const medianet_domain_info *info)
{
	db_browse *browse = context;
	bool was_started = browse->started;

	db_tree_clear(browse->tree, true);
	if (browse->adhoc)
		db_adhoc_browse_stop(browse->adhoc, false);
	browse->started = false;
	browse->domain = *info;
	db_browse_configure_domain(browse, info->id.bytes, info->flags, info->enable);
	/* Restarts only a browse that was running. The start reads the domain from the registry again
	   and rebuilds the mechanisms once more. */
	if (was_started)
		db_browse_start_config(browse, &browse->config);
}

aud_error db_browse_configure_domain(db_browse *browse, const uint8_t *domain_id, uint32_t flags, uint32_t enable)
{
	aud_error failed = AUD_SUCCESS;

	if (!browse)
		return AUD_ERR_INVALIDPARAMETER;
	/* Every reconfiguration drops the nodes and deletes the ad-hoc object, even while it is
	   browsing. */
	db_tree_clear(browse->tree, false);
	free_mechanisms(browse);
	/* A NULL domain_id keeps the stored id. */
	if (domain_id)
		memcpy(browse->domain.id.bytes, domain_id, MEDIANET_DOMAIN_ID_SIZE);
	browse->domain.flags = flags;
	browse->domain.enable = enable;
	/* With bit 0 of enable clear, no mechanism is built and success is returned. A later start
	   then succeeds with nothing browsing. */
	if (!(enable & 1))
		return AUD_SUCCESS;

	/* Channels (0x02) are outside the 0x3d mask. A browse of types 0x02 alone therefore builds no
	   ad-hoc object. */
	if ((flags & DB_BROWSE_FLAG_ADHOC) && (browse->types & ADHOC_DEVICE_TYPES))
	{
		aud_error err = db_adhoc_browse_new(browse->aud, browse->types, browse->tree, &browse->adhoc);
		if (err != AUD_SUCCESS)
		{
			aud_log(
				browse->logger, AUD_LOG_WARNING, "%s: Error constructing Adhoc browsing : %d\n", __func__, (int)err);
			return err;
		}
		db_adhoc_browse_set_service_callback(browse->adhoc, on_service, browse);
	}
	if ((flags & DB_BROWSE_FLAG_SAP) && (browse->types & DB_BROWSE_TYPE_AES67_SESSIONS))
	{
		/* Session announcements are not browsed by this system. */
		aud_log(browse->logger, AUD_LOG_WARNING, "%s: Error constructing SAP browsing : %d\n", __func__,
			(int)AUD_ERR_NOTSUPPORTED);
		/* An AES67 session request with the SAP flag fails the whole domain. The ad-hoc object
		   built just above is deleted again and the domain id zeroed. */
		failed = AUD_ERR_NOTSUPPORTED;
	}
	/* Browsing through a domain manager (flag bits 1 and 3) belongs to
	 * domain management, which never configures a domain here. */
	if (failed != AUD_SUCCESS)
	{
		free_mechanisms(browse);
		memset(browse->domain.id.bytes, 0, MEDIANET_DOMAIN_ID_SIZE);
	}
	return failed;
}

aud_error db_browse_new(medianet_env *env, uint32_t types, db_browse **out)
{
	if (!out)
		return AUD_ERR_INVALIDPARAMETER;
	*out = NULL;
	/* At least one of the low eight type bits must be set. */
	if (!env || !(types & 0xffu))
		return AUD_ERR_INVALIDPARAMETER;
	db_browse *browse = calloc(1, sizeof *browse);
	if (!browse)
		return AUD_ERR_NOMEMORY;
	browse->env = env;
	browse->aud = medianet_env_get_aud_env(env);
	browse->logger = medianet_env_get_logger(env);
	browse->types = types;
	/* Counts the DNS-SD kinds. For example, types 0x05 gives dnssd_types 2. */
	for (uint32_t bit = 0x01; bit <= 0x20; bit <<= 1)
		if (types & bit)
			browse->dnssd_types++;
	db_browse_config_init(&browse->config);

	/* The tree holds a pointer to config.network_count, so it sees the count of every config that
	   a later start copies in. */
	aud_error err = db_tree_new(&browse->config.network_count, on_tree_event, browse, &browse->tree);
	if (err == AUD_SUCCESS)
	{
		browse->registry = medianet_env_get_registry(env);
		/* Without a registry the domain is configured at once, with ad-hoc and SAP flags and
		   enable bit 0 set. */
		if (browse->registry)
			err = medianet_registry_attach(
				browse->registry, MEDIANET_COMPONENT_BROWSE, on_domain_changed, browse, &browse->component);
		else
			db_browse_configure_domain(browse, NULL, DB_BROWSE_FLAG_ADHOC | DB_BROWSE_FLAG_SAP, 1);
	}
	if (err != AUD_SUCCESS)
	{
		db_tree_delete(browse->tree);
		free(browse);
		return err;
	}
	*out = browse;
	return AUD_SUCCESS;
}

void db_browse_delete(db_browse *browse)
{
	if (!browse)
		return;
	/* Stops before deleting the mechanisms and the tree that the stop works on. */
	db_browse_stop(browse);
	free_mechanisms(browse);
	db_tree_delete(browse->tree);
	if (browse->component)
		medianet_registry_detach(browse->registry, browse->component);
	free(browse);
}

aud_error db_browse_set_max_sockets(db_browse *browse, unsigned int n)
{
	if (!browse)
		return AUD_ERR_INVALIDPARAMETER;
	if (browse->started)
		return AUD_ERR_INVALIDSTATE;
	/* With AES67 sessions one more socket is reserved. For example, with dnssd_types 2, n must be
	   at least 4 with sessions and at least 3 without. The n < 1 test keeps n - 1 from wrapping. */
	if (browse->types & DB_BROWSE_TYPE_AES67_SESSIONS)
	{
		if (n < 1 || n - 1 <= browse->dnssd_types)
			return AUD_ERR_INVALIDPARAMETER;
	}
	else if (n <= browse->dnssd_types)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	browse->max_sockets = n;
	return AUD_SUCCESS;
}

aud_error db_browse_set_context(db_browse *browse, void *context)
{
	if (!browse)
		return AUD_ERR_INVALIDPARAMETER;
	browse->context = context;
	return AUD_SUCCESS;
}

void *db_browse_get_context(const db_browse *browse)
{
	return browse ? browse->context : NULL;
}

aud_error db_browse_set_node_callback(db_browse *browse, db_browse_node_callback callback)
{
	if (!browse)
		return AUD_ERR_INVALIDPARAMETER;
	browse->callback = callback;
	return AUD_SUCCESS;
}

aud_error db_browse_set_service_callback(db_browse *browse, db_browse_service_callback callback)
{
	if (!browse)
		return AUD_ERR_INVALIDPARAMETER;
	browse->service_callback = callback;
	return AUD_SUCCESS;
}

db_browse_service_state db_browse_get_service_state(const db_browse *browse)
{
	/* A NULL browse reports AVAILABLE. */
	return browse && !db_adhoc_browse_is_service_available(browse->adhoc) ? DB_BROWSE_SERVICE_LOST
																		  : DB_BROWSE_SERVICE_AVAILABLE;
}

aud_error db_browse_start_config(db_browse *browse, const db_browse_config *config)
{
	if (!browse)
		return AUD_ERR_INVALIDPARAMETER;
	if (browse->started)
		return AUD_ERR_INVALIDSTATE;
	/* Checked before the config is copied, so a rejected config leaves the stored one unchanged. */
	if (config && config->network_count > DB_BROWSE_MAX_NETWORKS)
		return AUD_ERR_INVALIDPARAMETER;
	if (config)
		browse->config = *config;
	else if (!browse->have_config)
		db_browse_config_init(&browse->config);
	browse->have_config = true;

	/* The domain is read and rebuilt on every start. Its error is returned only when no ad-hoc
	   object exists afterwards, for example after the SAP failure deletes it. */
	if (browse->registry)
	{
		medianet_domain_info info;
		aud_error err = medianet_registry_get_domain_info(browse->registry, &info);
		if (err == AUD_SUCCESS)
			err = db_browse_configure_domain(browse, info.id.bytes, info.flags, info.enable);
		if (err != AUD_SUCCESS && !browse->adhoc)
			return err;
	}

	if (browse->adhoc)
	{
		/* 0 means never set, so the ad-hoc default stays. */
		if (browse->max_sockets)
		{
			aud_error err = db_adhoc_browse_set_max_sockets(browse->adhoc, browse->max_sockets);
			if (err != AUD_SUCCESS)
				return err;
		}
		/* Delay 0: the DNS-SD browses begin inside this call. */
		aud_error err = db_adhoc_browse_start_config(browse->adhoc, &browse->config, 0);
		if (err != AUD_SUCCESS)
		{
			/* Without the service it waits for it: started all the same. */
			browse->started = db_adhoc_browse_get_state(browse->adhoc) == DB_ADHOC_WAITING;
			return err;
		}
	}
	/* Also reached with no ad-hoc object: the browse is marked started with nothing browsing. */
	browse->started = true;
	return AUD_SUCCESS;
}

aud_error db_browse_stop(db_browse *browse)
{
	if (!browse)
		return AUD_ERR_INVALIDPARAMETER;
	/* The tree is emptied even when the browse is not started. */
	db_tree_clear(browse->tree, false);
	if (browse->started)
	{
		if (browse->adhoc)
			db_adhoc_browse_stop(browse->adhoc, false);
		browse->started = false;
	}
	return AUD_SUCCESS;
}

uint32_t db_browse_get_types(const db_browse *browse)
{
	return browse ? browse->types : 0;
}

bool db_browse_is_started(const db_browse *browse)
{
	return browse && browse->started;
}

unsigned int db_browse_get_node_count(const db_browse *browse)
{
	return browse ? db_tree_get_count(browse->tree) : 0;
}

const db_node *db_browse_get_node(const db_browse *browse, unsigned int index)
{
	return browse ? db_tree_get_node(browse->tree, index) : NULL;
}

const db_node *db_browse_find_node(const db_browse *browse, const char *name)
{
	return browse ? db_tree_find(browse->tree, name) : NULL;
}

struct db_adhoc_browse *db_browse_get_adhoc(const db_browse *browse)
{
	return browse ? browse->adhoc : NULL;
}
