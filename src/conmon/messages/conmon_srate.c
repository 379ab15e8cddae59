/* Sample-rate control and status bodies. */
#include "conmon/messages/conmon_srate.h"

#include "conmon/messages/conmon_status_body.h"
#include "conmon/messages/conmon_wire.h"

#define SRATE_FLAGS_OFFSET 8
#define SRATE_RATE_OFFSET 12

aud_error srate_control_body_init(void *body, size_t size, uint32_t parameter)
{
	uint8_t *p = body;
	if (!body || size < SRATE_CONTROL_BODY_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	/* The body head fills bytes 0..7; flags and rate are then cleared, so a freshly built body is
	   a query. */
	status_body_head_init(p, size, STATUS_BODY_VERSION, SRATE_CONTROL, parameter);
	cw_put_be32(p + SRATE_FLAGS_OFFSET, 0);
	cw_put_be32(p + SRATE_RATE_OFFSET, 0);
	return AUD_SUCCESS;
}

aud_error srate_control_body_set_rate(void *body, size_t size, uint32_t rate)
{
	uint8_t *p = body;
	if (!body || size < SRATE_CONTROL_BODY_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	/* Rate 0 is ignored, so the body keeps its earlier rate and flag, or stays a query when fresh
	   from init. */
	if (rate == 0)
		return AUD_SUCCESS;
	cw_put_be32(p + SRATE_RATE_OFFSET, rate);
	/* The flags are read back and ORed, so bits already set in the body are kept. */
	cw_put_be32(p + SRATE_FLAGS_OFFSET, cw_be32(p + SRATE_FLAGS_OFFSET) | SRATE_CONTROL_FLAG_RATE);
	return AUD_SUCCESS;
}

aud_error srate_control_body_read(const void *body, size_t length, uint32_t *flags, uint32_t *rate)
{
	const uint8_t *p = body;
	if (!body)
		return AUD_ERR_INVALIDPARAMETER;
	if (length < SRATE_CONTROL_BODY_SIZE)
		return AUD_ERR_INVALIDDATA;
	if (flags)
		*flags = cw_be32(p + SRATE_FLAGS_OFFSET);
	if (rate)
		*rate = cw_be32(p + SRATE_RATE_OFFSET);
	return AUD_SUCCESS;
}

aud_error srate_status_rate(const void *body, size_t length, uint32_t *rate)
{
	if (!body || !rate)
		return AUD_ERR_INVALIDPARAMETER;
	/* Only the 16 bytes up to the end of the rate field are required; the message type is not
	   checked here. */
	if (length < SRATE_RATE_OFFSET + 4)
		return AUD_ERR_INVALIDDATA;
	*rate = cw_be32((const uint8_t *)body + SRATE_RATE_OFFSET);
	return AUD_SUCCESS;
}

aud_error srate_status_body_init(void *body, size_t size, uint16_t body_version, uint32_t rate)
{
	uint8_t *p = body;
	if (!body || size < SRATE_STATUS_BODY_SIZE)
		return AUD_ERR_INVALIDPARAMETER;
	/* A built status carries parameter 0 and flags 0; only the rate carries information. */
	status_body_head_init(p, size, body_version, SRATE_STATUS, 0);
	cw_put_be32(p + SRATE_FLAGS_OFFSET, 0);
	cw_put_be32(p + SRATE_RATE_OFFSET, rate);
	return AUD_SUCCESS;
}
