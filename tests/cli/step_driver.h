// A driver for the tool's sessions in tests: the controller and the
// simulator in this process, on the fake clock of TestHost.
#pragma once

#include "cli/CliDriver.h"
#include "controller/Controller.h"
#include "controller/test_host.h"
#include "in_process.h"

#include <functional>

// Ticks the controller and the simulator in turn, 1 ms of the fake clock
// a step; asks for a stop at stopAtMs (from its start), if set.
class StepDriver : public CliDriver
{
public:
    StepDriver (Controller& c, TestHost& h, quensim::InProcessSimulator* s) : controller (c), host (h), sim (s)
    {
        controller.setEventDriven (true);
    }

    bool runUntil (const std::function<bool()>& done, int64_t deadlineUs) override
    {
        for (;;)
        {
            controller.tick();
            if (sim != nullptr)
                sim->poll();
            if (done())
                return true;
            if (stopAtUs >= 0 && host.nowUs() >= stopAtUs)
                stopped = true;
            if (stopped || host.nowUs() >= deadlineUs)
                return false;
            if (everyStep)
                everyStep();
            host.advanceMs (1);
        }
    }
    bool stopRequested() override { return stopped; }

    int64_t stopAtUs = -1;
    std::function<void()> everyStep;

private:
    Controller& controller;
    TestHost& host;
    quensim::InProcessSimulator* sim;
    bool stopped = false;
};
