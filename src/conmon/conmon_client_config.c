/* The configuration record of a ConMon client. */
#include "conmon/conmon_client_private.h"

#include <stdlib.h>
#include <string.h>

conmon_client_config *conmon_client_config_new(const char *client_name)
{
	/* calloc zeroes everything, so a NULL or empty name leaves client_name empty and every field
	   not set below starts at zero. */
	conmon_client_config *config = calloc(1, sizeof *config);
	if (!config)
		return NULL;
	if (client_name)
		strncpy(config->client_name, client_name, sizeof config->client_name - 1);
	config->channel_flags = CONMON_CLIENT_DEFAULT_CHANNEL_FLAGS;
	config->protocol_version = CONMON_LOCAL_VERSION;
	aud_sockaddr_set_ipv4(&config->server_address, 0x7F000001u, CONMON_CLIENT_DEFAULT_SERVER_PORT);
	return config;
}

void conmon_client_config_delete(conmon_client_config *config)
{
	free(config);
}

aud_error conmon_client_config_set_server_address(conmon_client_config *config, const aud_sockaddr *address)
{
	if (!config)
		return AUD_ERR_INVALIDPARAMETER;
	if (address)
		config->server_address = *address;
	else
		memset(&config->server_address, 0, sizeof config->server_address);
	return AUD_SUCCESS;
}

aud_error conmon_client_config_set_server_port(conmon_client_config *config, uint16_t port)
{
	if (!config)
		return AUD_ERR_INVALIDPARAMETER;
	/* Changes only the port of the stored address, so a later set_server_address overwrites it;
	   the setter's error is returned as is. */
	return aud_sockaddr_set_port(&config->server_address, port);
}

aud_error conmon_client_config_set_protocol_version(conmon_client_config *config, uint16_t version)
{
	/* A version CONMON_LOCAL_VERSION_OK rejects gives INVALIDPARAMETER and keeps the previous one. */
	if (!config || !CONMON_LOCAL_VERSION_OK(version))
		return AUD_ERR_INVALIDPARAMETER;
	config->protocol_version = version;
	return AUD_SUCCESS;
}

aud_error conmon_client_config_set_channel_flags(conmon_client_config *config, uint32_t flags)
{
	if (!config)
		return AUD_ERR_INVALIDPARAMETER;
	/* Bits outside the mask are dropped silently; unsupported channel bits inside it are refused
	   only by conmon_client_new. */
	config->channel_flags = flags & CONMON_CLIENT_CHANNEL_FLAGS_MASK;
	return AUD_SUCCESS;
}

const char *conmon_client_config_get_client_name(const conmon_client_config *config)
{
	/* Each getter answers NULL or 0 for a NULL config. */
	return config ? config->client_name : NULL;
}

const aud_sockaddr *conmon_client_config_get_server_address(const conmon_client_config *config)
{
	return config ? &config->server_address : NULL;
}

uint16_t conmon_client_config_get_protocol_version(const conmon_client_config *config)
{
	return config ? config->protocol_version : 0;
}

uint32_t conmon_client_config_get_channel_flags(const conmon_client_config *config)
{
	return config ? config->channel_flags : 0;
}
