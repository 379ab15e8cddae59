// Validate + dispatch-read of a 300-byte Named Channel Message carrying an
// SRATE_STATUS, the road every status message takes from the local socket to
// the device registry.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "conmon/messages/conmon_clocking.h"
#include "conmon/messages/conmon_local_channel_message.h"
#include "conmon/messages/conmon_local_message_head.h"
#include "conmon/messages/conmon_local_status.h"
#include "conmon/messages/conmon_local_validate.h"
#include "conmon/messages/conmon_manf_versions.h"
#include "conmon/messages/conmon_srate.h"
#include "conmon/messages/conmon_status_body.h"

namespace {

// Builds the fixture with the message layer's own builders: a 228-byte status body, wrapped in a
// 24-byte ConMon head with first word 0xFFFF and the platform vendor id (252 bytes), then in a
// Named Channel Message from "amp-1". The local framing brings it to the 300 bytes the benchmark
// checks.
std::vector<uint8_t> named_srate_status()
{
	std::vector<uint8_t> body(228, 0);
	// len is written by both builders; only the second value, the local message length, is used to
	// trim msg.
	size_t len = 0;
	srate_status_body_init(body.data(), body.size(), 0x0734, 96000);
	std::vector<uint8_t> conmon(24 + body.size());
	conmon_message_head head = {};
	head.first_word = 0xFFFF;
	std::memcpy(head.vendor_id.data, conmon_platform_vendor_id, 8);
	conmon_message_build(conmon.data(), conmon.size(), &head, body.data(), body.size(), &len);
	// msg starts at the largest local message size so the builder has room, and is cut to the
	// reported length below.
	std::vector<uint8_t> msg(CONMON_LOCAL_MESSAGE_MAX);
	conmon_local_build_named_channel_message(
		msg.data(), msg.size(), CONMON_LOCAL_VERSION, 2, 1, "amp-1", conmon.data(), conmon.size(), &len);
	msg.resize(len);
	return msg;
}

// What a dispatcher does with one received datagram; returns the rate read.
uint32_t dispatch(const uint8_t *msg, size_t length)
{
	// Every rejection returns 0, so a 0 result means the datagram was not read; requests and
	// responses are dropped once the head has been read.
	if (conmon_local_message_validate(msg, length) != CONMON_LOCAL_MESSAGE_VALID)
		return 0;
	conmon_local_message_head head;
	conmon_local_message_head_read(msg, length, &head);
	if ((head.status & CONMON_LOCAL_STATUS_MASK) != CONMON_LOCAL_STATUS_EVENT)
		return 0;
	switch (head.opcode)
	{
	case CONMON_LOCAL_OPCODE_CHANNEL_MESSAGE:
	case CONMON_LOCAL_OPCODE_NAMED_CHANNEL_MESSAGE:
	{
		conmon_local_channel_message channel;
		if (conmon_local_read_channel_message(msg, length, &channel) != AUD_SUCCESS)
			return 0;
		uint16_t type = 0;
		if (status_body_type(channel.body, channel.body_length, &type) != AUD_SUCCESS)
			return 0;
		switch (type)
		{
		case SRATE_STATUS:
		{
			uint32_t rate = 0;
			srate_status_rate(channel.body, channel.body_length, &rate);
			return rate;
		}
		case CLOCKING_STATUS:
		{
			uint16_t sync = 0;
			clocking_status_sync_to_external(channel.body, channel.body_length, &sync);
			return sync;
		}
		// Reports only whether a model name was found, as 1 or 0.
		case MANF_VERSIONS_STATUS: return manf_versions_model_name(channel.body, channel.body_length) != nullptr;
		default: return 0;
		}
	}
	default: return 0;
	}
}

void BM_ValidateAndReadNamedSrateStatus(benchmark::State &state)
{
	const std::vector<uint8_t> msg = named_srate_status();
	// Timing starts only if the fixture has the expected size and reads back 96000, so the loop
	// never measures a rejected path.
	if (msg.size() != 300 || dispatch(msg.data(), msg.size()) != 96000)
	{
		state.SkipWithError("bad fixture");
		return;
	}
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(msg.data());
		uint32_t rate = dispatch(msg.data(), msg.size());
		benchmark::DoNotOptimize(rate);
	}
	state.SetItemsProcessed(state.iterations());
	// Bytes processed are the iteration count times the 300-byte datagram.
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(msg.size()));
}
BENCHMARK(BM_ValidateAndReadNamedSrateStatus);

} // namespace

BENCHMARK_MAIN();
