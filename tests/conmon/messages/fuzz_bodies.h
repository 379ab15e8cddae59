// Runs every status and control body reader over one body and checks that
// the pointers they return lie inside it. Shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_interface_status.h"
#include "conmon/messages/conmon_manf_versions.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"

// Traps on a broken property so the fuzzer records a crash even when no sanitizer fires.
inline void fuzz_body_check(bool ok)
{
	if (!ok)
		__builtin_trap();
}

// True when n bytes at p lie within body. Checking n <= length first keeps length - n from
// wrapping; for example, length 10 and n 8 allow offsets 0 to 2.
inline bool fuzz_body_inside(const void *p, size_t n, const uint8_t *body, size_t length)
{
	const uint8_t *q = static_cast<const uint8_t *>(p);
	return q >= body && n <= length && q - body <= static_cast<ptrdiff_t>(length - n);
}

inline void fuzz_read_bodies(const uint8_t *body, size_t length)
{
	// Shared scratch outputs: most reader results are dropped, and the run only has to stay inside
	// the body.
	uint16_t u16;
	uint32_t u32;
	uint8_t u8;
	(void)status_body_type(body, length, &u16);
	(void)status_body_version(body, length, &u16);
	(void)srate_status_rate(body, length, &u32);
	(void)srate_control_body_read(body, length, &u32, &u32);
	clocking_control_fields control;
	(void)clocking_control_body_read(body, length, &control);
	(void)clocking_status_sync_to_external(body, length, &u16);
	// A preferred flag that reads successfully must be 0 or 1.
	if (clocking_status_preferred(body, length, &u8) == AUD_SUCCESS)
		fuzz_body_check(u8 <= 1);
	const uint8_t *id = clocking_status_clock_id(body, length);
	fuzz_body_check(!id || fuzz_body_inside(id, CLOCKING_CLOCK_ID_SIZE, body, length));
	id = clocking_status_leader_clock_id(body, length);
	fuzz_body_check(!id || fuzz_body_inside(id, CLOCKING_CLOCK_ID_SIZE, body, length));
	(void)clocking_status_external_sync_state(body, length, &u16);

	uint16_t count = 0;
	if (interface_status_count(body, length, &count) == AUD_SUCCESS)
	{
		// i runs up to count itself (capped at 64), so one index past the end is also asked for;
		// that one must yield null, and the others must yield a full record inside the body.
		for (uint32_t i = 0; i <= count && i < 64; i++)
		{
			const uint8_t *record = interface_status_record(body, length, static_cast<uint16_t>(i));
			fuzz_body_check(
				!record || (i < count && fuzz_body_inside(record, INTERFACE_STATUS_RECORD_SIZE, body, length)));
			if (record)
				(void)interface_record_address(record, &u32);
		}
	}
	const uint8_t *manufacturer = manf_versions_manufacturer_id(body, length);
	fuzz_body_check(!manufacturer || fuzz_body_inside(manufacturer, MANF_VERSIONS_MANUFACTURER_ID_SIZE, body, length));
	const char *model = manf_versions_model_name(body, length);
	if (model)
	{
		// room is the byte count from the model name to the body end; the name must start inside
		// the body, be non-empty and find its NUL within room.
		size_t room = length - static_cast<size_t>(reinterpret_cast<const uint8_t *>(model) - body);
		fuzz_body_check(fuzz_body_inside(model, 1, body, length) && model[0] != 0 && std::memchr(model, 0, room));
	}
}
