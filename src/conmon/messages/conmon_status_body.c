/* The body head of the platform status and control bodies. */
#include "conmon/messages/conmon_status_body.h"

#include "conmon/messages/conmon_wire.h"

/* Returns string literals, which must not be freed or modified; an unknown type gives NULL, so
   callers check before printing. */
const char *status_body_type_name(uint16_t message_type)
{
	switch (message_type)
	{
	case INTERFACE_STATUS: return "INTERFACE_STATUS";
	case INTERFACE_REQUEST: return "INTERFACE_REQUEST";
	case CLOCKING_STATUS: return "CLOCKING_STATUS";
	case CLOCKING_CONTROL: return "CLOCKING_CONTROL";
	case SRATE_STATUS: return "SRATE_STATUS";
	case SRATE_CONTROL: return "SRATE_CONTROL";
	case MANF_VERSIONS_STATUS: return "MANF_VERSIONS_STATUS";
	case MANF_VERSIONS_REQUEST: return "MANF_VERSIONS_REQUEST";
	default: return NULL;
	}
}

aud_error status_body_head_init(
	void *body, size_t size, uint16_t body_version, uint16_t message_type, uint32_t parameter)
{
	uint8_t *p = body;
	if (!body || size < STATUS_BODY_HEAD_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	/* All three fields are big-endian: version 0x0734 becomes bytes 07 34 and type SRATE_CONTROL
	   becomes 00 81. */
	cw_put_be16(p, body_version);
	cw_put_be16(p + 2, message_type);
	cw_put_be32(p + 4, parameter);
	return AUD_SUCCESS;
}

aud_error request_body_init(void *body, size_t size, uint16_t message_type, uint32_t parameter)
{
	/* Request bodies always get version 0x0734; the parameter is passed through unchanged. */
	return status_body_head_init(body, size, STATUS_BODY_VERSION, message_type, parameter);
}

aud_error status_body_type(const void *body, size_t length, uint16_t *message_type)
{
	if (!body || !message_type)
		return AUD_ERR_INVALIDPARAMETER;
	/* messageType sits at bytes 2..3, so 4 bytes are needed, whereas bodyVersion at bytes 0..1
	   needs only 2. */
	if (length < 4)
		return AUD_ERR_INVALIDDATA;
	*message_type = cw_be16((const uint8_t *)body + 2);
	return AUD_SUCCESS;
}

aud_error status_body_version(const void *body, size_t length, uint16_t *body_version)
{
	if (!body || !body_version)
		return AUD_ERR_INVALIDPARAMETER;
	if (length < 2)
		return AUD_ERR_INVALIDDATA;
	*body_version = cw_be16(body);
	return AUD_SUCCESS;
}
