/* Validation of received local messages.
 *
 * Every read below is guarded by the message length: the checks never look
 * at a byte outside the datagram, whatever its fields claim. */
#include "conmon/messages/conmon_local_validate.h"

#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_wire.h"

/* True when the text at offset has a NUL within its 32 bytes and within the
 * message. */
static int text_terminated(const uint8_t *msg, size_t length, size_t offset)
{
	/* An offset at or past the end means there is no text at all, so the text counts as
	   unterminated. */
	size_t avail;
	if (offset >= length)
		return 0;
	avail = length - offset;
	if (avail > CONMON_NAME_SIZE)
		avail = CONMON_NAME_SIZE;
	return cw_text_length(msg + offset, avail) < avail;
}

/* The embedded ConMon length (big-endian u16 at length_offset) plus base must
 * not exceed the message length. The caller has checked that the field is
 * inside the message. */
static int embedded_fits(const uint8_t *msg, size_t length, size_t length_offset, size_t base)
{
	/* The embedded ConMon length is big-endian, unlike the host-order local head. base is where
	   the embedded message starts, so its announced length is counted from there. Example:
	   channel-form Send Message, base 12: an announced length of 30 needs a message of at least 42
	   bytes. */
	return (size_t)cw_be16(msg + length_offset) + base <= length;
}

/* A subscription list must hold every record it announces. */
static uint16_t check_subscription_list(const uint8_t *msg, size_t length, uint16_t version)
{
	uint32_t count;
	uint32_t need;
	/* Checking length first keeps the count read at 10..11 inside the message. */
	if (length < 12)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	count = cw_host16(msg + 10);
	/* Records are 72 bytes after a 16-byte fixed part from 0x1100, and 48 after 12 below. Example:
	   count 2 at 0x1503 needs 160 bytes. Extra trailing bytes are allowed, and the 32-bit
	   arithmetic cannot overflow for a 16-bit count. */
	if (version >= CONMON_LOCAL_VERSION_1100)
		need = count * 72 + 16;
	else
		need = count * 48 + 12;
	return length < need ? CONMON_LOCAL_STATUS_INVALID_SIZE : CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_connect(const uint8_t *msg, size_t length, uint16_t version, uint16_t status)
{
	if (status == CONMON_LOCAL_STATUS_REQUEST)
	{
		/* A name without NUL in its 32 bytes is bad data; a datagram that
		 * ends inside the name before its NUL is too short. */
		size_t avail = length - 10;
		/* The caller guarantees length >= 10, so length - 10 cannot wrap. Example: a 20-byte
		   request gives avail 10, and no NUL there yields INVALID_SIZE rather than INVALID_DATA. */
		if (avail > CONMON_NAME_SIZE)
			avail = CONMON_NAME_SIZE;
		if (cw_text_length(msg + 10, avail) == avail)
			return avail == CONMON_NAME_SIZE ? CONMON_LOCAL_STATUS_INVALID_DATA : CONMON_LOCAL_STATUS_INVALID_SIZE;
		return CONMON_LOCAL_MESSAGE_VALID;
	}
	/* Connect is never an event; only requests and responses are legal. */
	if (status == CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	if (version >= CONMON_LOCAL_VERSION_1200)
	{
		if (length < 324)
			return CONMON_LOCAL_STATUS_INVALID_SIZE;
		/* The length must equal exactly the u16 at 310 times the u16 at 312 plus the u16 at 314.
		   The uint32_t cast keeps the product of two 16-bit values from overflowing int. */
		if (length != (uint32_t)cw_host16(msg + 310) * cw_host16(msg + 312) + cw_host16(msg + 314))
			return CONMON_LOCAL_STATUS_INVALID_DATA;
		return CONMON_LOCAL_MESSAGE_VALID;
	}
	if (length < 56)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	/* Before 0x1200 a response is 56 bytes plus 88 per entry counted at 54. Example: a count of 2
	   requires exactly 232 bytes. */
	if (length != (uint32_t)cw_host16(msg + 54) * 88 + 56)
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_register(const uint8_t *msg, size_t length, uint16_t version, uint16_t status)
{
	/* Register and Deregister responses are accepted at any length. */
	if (status == CONMON_LOCAL_STATUS_RESPONSE)
		return CONMON_LOCAL_MESSAGE_VALID;
	if (status == CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	if (length < (version >= CONMON_LOCAL_VERSION_1100 ? 16u : 14u))
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	/* Channel type must be 0..8 and source 0 or 1. */
	if (cw_host16(msg + 10) >= 9 || cw_host16(msg + 12) >= 2)
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_subscribe(const uint8_t *msg, size_t length, uint16_t version, uint16_t opcode, uint16_t status)
{
	size_t name_offset = version >= CONMON_LOCAL_VERSION_1100 ? 14 : 12;
	uint16_t channel_type;
	if (status == CONMON_LOCAL_STATUS_RESPONSE)
	{
		/* Only a Subscribe response with a body is checked as a subscription list. A head-only
		   response and every Unsubscribe response pass. */
		if (opcode == CONMON_LOCAL_OPCODE_SUBSCRIBE && length > CONMON_LOCAL_HEAD_SIZE)
			return check_subscription_list(msg, length, version);
		return CONMON_LOCAL_MESSAGE_VALID;
	}
	if (status == CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	/* A request for all devices (empty name) is one byte shorter than the
	 * 16 (14) bytes of the fixed part plus a one-character name. */
	if (length < name_offset + 1)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	channel_type = cw_host16(msg + 10);
	/* Subscriptions require channel type 1..8, unlike Register, which also allows 0. */
	if (channel_type < 1 || channel_type > 8 || !text_terminated(msg, length, name_offset))
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_send_message(const uint8_t *msg, size_t length, uint16_t status)
{
	uint16_t channel_type;
	if (status == CONMON_LOCAL_STATUS_RESPONSE)
		return CONMON_LOCAL_MESSAGE_VALID;
	if (status == CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	/* 36 is the channel-form minimum: a 12-byte prefix plus a 24-byte ConMon head. */
	if (length < 36)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	channel_type = cw_host16(msg + 10);
	if (channel_type != 0)
	{
		/* Channel form: the embedded message is at 12 with its length field at 14. */
		if (channel_type >= 9 || !embedded_fits(msg, length, 14, 12))
			return CONMON_LOCAL_STATUS_INVALID_DATA;
		return CONMON_LOCAL_MESSAGE_VALID;
	}
	/* Named form: the name at 20 must be terminated, the message must hold 52 + 24 = 76 bytes, and
	   the message at 52 with its length field at 54 must fit. The length < 76 test must come
	   before embedded_fits so that bytes 54..55 are known to be inside the datagram. */
	if (!text_terminated(msg, length, 20) || length < 76 || !embedded_fits(msg, length, 54, 52))
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_send_channel_message(const uint8_t *msg, size_t length, uint16_t status)
{
	uint16_t channel_type;
	if (status == CONMON_LOCAL_STATUS_RESPONSE)
		return CONMON_LOCAL_MESSAGE_VALID;
	if (status == CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	/* 40 is a 16-byte prefix plus a 24-byte ConMon head; the embedded length field is at 18. */
	if (length < 40)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	channel_type = cw_host16(msg + 10);
	if (channel_type < 1 || channel_type > 8 || !embedded_fits(msg, length, 18, 16))
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_networks_changed(const uint8_t *msg, size_t length, uint16_t version, uint16_t status)
{
	/* Networks Changed is legal only as an event. */
	if (status != CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	if (version >= CONMON_LOCAL_VERSION_1200)
	{
		if (length < 16)
			return CONMON_LOCAL_STATUS_INVALID_SIZE;
		/* From 0x1200 the length must equal exactly 16 plus 36 per entry counted at 10. Example: 3
		   entries require 124 bytes. Below 0x1200 entries are 88 bytes after a 12-byte part. */
		if (length != (uint32_t)cw_host16(msg + 10) * 36 + 16)
			return CONMON_LOCAL_STATUS_INVALID_DATA;
		return CONMON_LOCAL_MESSAGE_VALID;
	}
	if (length < 12)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	if (length != (uint32_t)cw_host16(msg + 10) * 88 + 12)
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_channel_message(
	const uint8_t *msg, size_t length, uint16_t status, size_t min, size_t conmon_offset)
{
	/* Both channel message events put the embedded message at conmon_offset, with its length field
	   2 bytes in. The minima, 40 and 72, are that offset plus a 24-byte head. */
	if (status != CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	if (length < min)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	if (!embedded_fits(msg, length, conmon_offset + 2, conmon_offset))
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

static uint16_t check_legacy_metering(const uint8_t *msg, size_t length, uint16_t status)
{
	if (status != CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_STATUS_INVALID_STATUS;
	if (length < 20)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	/* Exact length: 20 plus 8 bytes for each of twice the u16 at 14 plus the u16 at 16. Example: 1
	   and 1 give (2 + 1) × 8 + 20 = 44. */
	if (length != ((uint32_t)cw_host16(msg + 14) * 2 + cw_host16(msg + 16)) * 8 + 20)
		return CONMON_LOCAL_STATUS_INVALID_DATA;
	return CONMON_LOCAL_MESSAGE_VALID;
}

/* This is a lower bound only; longer messages pass. */
static uint16_t min_size(size_t length, size_t min)
{
	return length < min ? CONMON_LOCAL_STATUS_INVALID_SIZE : CONMON_LOCAL_MESSAGE_VALID;
}

uint16_t conmon_local_message_validate(const void *message, size_t length)
{
	const uint8_t *msg = message;
	uint16_t version, opcode, status;
	/* A missing buffer is reported as INVALID_SIZE, the same as a datagram shorter than a head. */
	if (!msg || length < CONMON_LOCAL_HEAD_SIZE)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	version = cw_host16(msg);
	if (!CONMON_LOCAL_VERSION_OK(version))
		return CONMON_LOCAL_STATUS_INVALID_VERSION;
	/* The length field must match the datagram length exactly, so truncated or padded datagrams
	   are rejected. */
	if (cw_host16(msg + 2) != length)
		return CONMON_LOCAL_STATUS_INVALID_SIZE;
	status = cw_host16(msg + 8) & CONMON_LOCAL_STATUS_MASK;
	/* Error statuses (3 and up) are accepted without checking the body, because such responses may
	   be a head alone. Flag bits are masked off before this test. */
	if (status > CONMON_LOCAL_STATUS_EVENT)
		return CONMON_LOCAL_MESSAGE_VALID;
	opcode = cw_host16(msg + 6);
	switch (opcode)
	{
	case CONMON_LOCAL_OPCODE_NULL:
	case CONMON_LOCAL_OPCODE_DISCONNECT:
	case CONMON_LOCAL_OPCODE_ENABLE_TX_METERING:
	case CONMON_LOCAL_OPCODE_DISABLE_TX_METERING:
	/* These opcodes are accepted with any body. */
	case CONMON_LOCAL_OPCODE_CLEAR_REMOTE: return CONMON_LOCAL_MESSAGE_VALID;
	case CONMON_LOCAL_OPCODE_CONNECT: return check_connect(msg, length, version, status);
	case CONMON_LOCAL_OPCODE_SET_DEVICE_NAME:
	/* 42 is the 10-byte head plus a 32-byte name; the DNS domain name case below uses 10 + 256 =
	   266. */
	case CONMON_LOCAL_OPCODE_DEVICE_NAME_CHANGED: return min_size(length, 42);
	case CONMON_LOCAL_OPCODE_SET_REMOTE_CONTROL_ALLOWED: return min_size(length, 12);
	case CONMON_LOCAL_OPCODE_REGISTER:
	case CONMON_LOCAL_OPCODE_DEREGISTER: return check_register(msg, length, version, status);
	case CONMON_LOCAL_OPCODE_SUBSCRIBE:
	case CONMON_LOCAL_OPCODE_UNSUBSCRIBE: return check_subscribe(msg, length, version, opcode, status);
	case CONMON_LOCAL_OPCODE_SEND_MESSAGE: return check_send_message(msg, length, status);
	case CONMON_LOCAL_OPCODE_SEND_CHANNEL_MESSAGE: return check_send_channel_message(msg, length, status);
	case CONMON_LOCAL_OPCODE_NETWORKS_CHANGED: return check_networks_changed(msg, length, version, status);
	case CONMON_LOCAL_OPCODE_DNS_DOMAIN_NAME_CHANGED: return min_size(length, 266);
	case CONMON_LOCAL_OPCODE_CHANNEL_MESSAGE: return check_channel_message(msg, length, status, 40, 16);
	case CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE: return check_channel_message(msg, length, status, 72, 48);
	case CONMON_LOCAL_OPCODE_LEGACY_METERING_ADDRESSES: return check_legacy_metering(msg, length, status);
	case CONMON_LOCAL_OPCODE_SUBSCRIPTIONS_CHANGED:
		if (status != CONMON_LOCAL_STATUS_EVENT)
			return CONMON_LOCAL_STATUS_INVALID_STATUS;
		return check_subscription_list(msg, length, version);
	/* An unknown opcode is refused with NOT_SUPPORTED rather than passed on. */
	default: return CONMON_LOCAL_STATUS_NOT_SUPPORTED;
	}
}
