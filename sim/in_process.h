// The simulator inside a test's own process, beside the code under test:
// both services on free ports of 127.0.0.1, driven by poll() from the
// test's one thread, on the clock the stack reads (a test installs a fake
// one with aud_time_set_source before start, and the simulator's timers,
// answer delays and timeline follow it).
#pragma once

#include "runtime.h"
#include "simulator.h"

#include <memory>

namespace quensim {

class InProcessSimulator
{
  public:
	InProcessSimulator() = default;
	InProcessSimulator(const InProcessSimulator &) = delete;
	InProcessSimulator &operator=(const InProcessSimulator &) = delete;

	// Opens both services on free ports and starts the scenario (its
	// timeline counts from now). Once only.
	aud_error start(Scenario scenario, Recorder *recorder = nullptr);
	// Answers what has arrived and runs what is due; never waits.
	void poll() { runtime_.poll(); }

	uint16_t conmon_port() const { return runtime_.service_port(Service::Conmon); }
	uint16_t manager_port() const { return runtime_.service_port(Service::Manager); }
	// The running simulator: apply() a timeline event now, state() to
	// compare with what the application shows. Valid after start.
	Simulator &simulator() { return *sim_; }
	Runtime &runtime() { return runtime_; }

  private:
	Runtime runtime_;
	std::unique_ptr<Simulator> sim_; // goes before the runtime that holds its timers
};

} // namespace quensim
