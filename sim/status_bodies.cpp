/*
 * Turns a device's scenario fields into the body of one status message by handing them to the
 * message layer's device-side builder for that type. Each call fills a buffer of the largest body
 * size and then trims it to the length the builder reports. An unknown type, or any builder that
 * fails, gives an empty vector.
 */
#include "status_bodies.h"

#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_interface_status.h"
#include "conmon/messages/conmon_manf_versions.h"
#include "conmon/messages/conmon_message_head.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"

#include <cstring>

namespace quensim {

// Each entry matches one case of build_status_body's switch, so every type listed here has a
// builder behind it.
const uint16_t kStatusTypes[4] = {MANF_VERSIONS_STATUS, INTERFACE_STATUS, CLOCKING_STATUS, SRATE_STATUS};

std::vector<uint8_t> build_status_body(const Device &d, uint16_t type)
{
	std::vector<uint8_t> body(CONMON_MESSAGE_BODY_MAX);
	size_t len = 0;
	// The error starts as not supported, so a type that falls to the default case returns an empty
	// body.
	aud_error err = AUD_ERR_NOTSUPPORTED;
	switch (type)
	{
	case SRATE_STATUS:
		err = srate_status_body_init(body.data(), body.size(), d.versions.srate, d.sample_rate);
		// The sample-rate body has a fixed size, so its length is set here rather than reported
		// back by the builder.
		len = SRATE_STATUS_BODY_SIZE;
		break;
	case CLOCKING_STATUS:
	{
		clocking_status_fields f{};
		f.body_version = d.versions.clocking;
		f.sync_to_external = d.sync_to_external ? 1 : 0;
		f.preferred = d.preferred ? 1 : 0;
		std::memcpy(f.clock_id, d.clock_id.data(), sizeof f.clock_id);
		std::memcpy(f.leader_clock_id, d.leader_clock_id.data(), sizeof f.leader_clock_id);
		// Every clocking body is built with the extension flag on, carrying the device's external
		// sync state.
		f.has_extension = 1;
		f.external_sync_state = d.external_sync_state;
		err = clocking_status_body_build(body.data(), body.size(), &f, &len);
		break;
	}
	case INTERFACE_STATUS:
	{
		uint32_t addrs[2] = {0, 0};
		// At most two addresses go in, each copied as its four stored bytes: a device with three
		// sends its first two, one with none sends a count of 0.
		size_t n = d.addresses.size() < 2 ? d.addresses.size() : 2;
		for (size_t i = 0; i < n; i++)
			std::memcpy(&addrs[i], d.addresses[i].data(), 4);
		err = interface_status_body_build(body.data(), body.size(), d.versions.interface, uint16_t(n), addrs, &len);
		break;
	}
	case MANF_VERSIONS_STATUS:
		err = manf_versions_status_body_build(
			body.data(), body.size(), d.versions.manf_versions, d.manufacturer_id.data(), d.model_name.c_str(), &len);
		break;
	default: break;
	}
	// A failed build never returns a partial body, only an empty one.
	if (err != AUD_SUCCESS)
		return {};
	body.resize(len);
	return body;
}

} // namespace quensim
