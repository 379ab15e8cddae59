// Feeds arbitrary datagrams to both services of the simulator, with their
// record lines. The first byte picks the service; a connected, registered and
// subscribed client and a connected manager client exist first, so the deeper
// paths are reached; the delayed answers run at the end.
#include "fake_host.h"
#include "sim_test_util.h"
#include "simulator.h"

#include <cstddef>
#include <cstdint>

namespace {

const char *const kScenario = R"({
  "manager": {"change_delay_ms": 10,
    "interfaces": [{"name": "Eth", "mac": "02:00:00:00:00:01"}, {"name": "Eth 2", "mac": "02:00:00:00:00:02"}]},
  "devices": [
    {"name": "Alpha", "sample_rate": 48000, "preferred": true, "body_versions": {"clocking": "0x0705"}},
    {"name": "Bravo", "manufacturer": "Quen", "model": "DNT-2"},
    {"name": "Slow", "answer": "timeout"}, {"name": "Silent", "answer": "none"}
  ]
})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	using namespace simtest;
	static const quensim::Scenario scenario = quensim::load_scenario_text(kScenario);
	// Records go nowhere, but every line is still made and written.
	static quensim::Recorder recorder;
	if (!recorder.is_open())
		recorder.open("/dev/null");
	FakeHost host;
	quensim::Simulator sim(host, scenario, &recorder);
	sim.start();
	const quensim::Peer peer{0x7F000001, 40000};
	for (const Bytes &b : {connect_request(0x1503, 1, "fuzz"), register_request(2, 2, 1), subscribe_request(3, 2, "")})
		sim.receive(quensim::Service::Conmon, peer, b.data(), b.size());
	const Bytes connect = Pack()
							  .be16(0x1001)
							  .be16(20 + 16)
							  .be16(1)
							  .be16(1)
							  .be16(0)
							  .be16(40000)
							  .zeros(8)
							  .be16(3)
							  .be16(8)
							  .be16(12)
							  .be16(0)
							  .text("F", 2)
							  .zeros(2)
							  .be32(1)
							  .b;
	sim.receive(quensim::Service::Manager, peer, connect.data(), connect.size());

	const quensim::Service service = data[0] & 1 ? quensim::Service::Manager : quensim::Service::Conmon;
	// A copy of exactly the datagram's size, so that any read past it is seen.
	const Bytes datagram(data + 1, data + size);
	sim.receive(service, peer, datagram.data(), datagram.size());
	host.advance(60000);
	return 0;
}
