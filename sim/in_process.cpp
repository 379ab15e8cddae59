/*
 * Starts the simulator inside this process. Both services open on loopback with port 0, so the
 * runtime picks free ports, and the runtime then passes every datagram it receives to the
 * simulator.
 */
#include "in_process.h"

#include "net.h"

namespace quensim {

aud_error InProcessSimulator::start(Scenario scenario, Recorder *recorder)
{
	// A second start is refused while a simulator exists.
	if (sim_)
		return AUD_ERR_INVALIDSTATE;
	const uint32_t loopback = INADDR_LOOPBACK;
	aud_error err = runtime_.init(false);
	if (err == AUD_SUCCESS)
		err = runtime_.open_service(Service::Conmon, loopback, 0);
	if (err == AUD_SUCCESS)
		err = runtime_.open_service(Service::Manager, loopback, 0);
	if (err != AUD_SUCCESS)
		return err;
	sim_.reset(new Simulator(runtime_, std::move(scenario), recorder));
	Simulator *sim = sim_.get();
	runtime_.set_receiver(
		[sim](Service s, const Peer &from, const uint8_t *data, size_t len) { sim->receive(s, from, data, len); });
	sim_->start();
	return AUD_SUCCESS;
}

} // namespace quensim
