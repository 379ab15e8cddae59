#pragma once

#include "controller/DeviceTable.h"
#include "controller/RequestQueue.h"

#include <cstdint>
#include <string>
#include <vector>

class ControllerHost;

// Changes asked of a device (a sample rate, a clocking switch) stay pending
// until the device's status confirms them: the cell shows the change. A
// request that is refused, cannot be sent, gets no response or an error
// answer, or no confirmation within confirmWaitUs of the request going out,
// puts the cell back to what the device last reported, and its note says
// why. A request's outcome is matched to the change it carries by the
// request itself, never by the value, so an old request's late outcome
// cannot put back a newer change.
class PendingChanges
{
public:
    static constexpr int64_t confirmWaitUs = 2000000;

    PendingChanges (DeviceTable& table, ControllerHost& host);

    // The user (or the follower rule) asks the device for wanted. Pending
    // until confirmed, unless the device reports it already. The request
    // that carries it is bound to it when posted.
    void expect (DeviceEntry& entry, Cell cell, int wanted);

    // Every state change of a request (the queue's observer).
    void requestStateChanged (const ControlRequest& request);

    // A value the device reported: confirms a change that asked for it.
    void report (DeviceEntry& entry, Cell cell, int64_t value);

    // Ends a change that no request carries yet (it could not be posted),
    // if it still asks for wanted.
    bool putBackUnsent (DeviceEntry& entry, Cell cell, int wanted, const std::string& why);

    // Puts back every change whose time is up.
    void expire (int64_t nowUs);

    // When the next change runs out; INT64_MAX when none can.
    int64_t nextDeadlineUs() const;

    static std::string describe (Cell cell, int64_t value);

private:
    // A change a request carries: the cell and the value asked.
    struct Carried
    {
        Cell cell;
        int wanted;
    };
    static std::vector<Carried> carriedBy (const PendingRequest& request);
    void putBackAfter (DeviceEntry& entry, const Carried& carried, const ControlRequest& request);
    void end (DeviceEntry& entry, Cell cell, ChangeEnd how, const std::string& why);
    void track (int index);

    DeviceTable& table;
    ControllerHost& host;
    std::vector<int> withPending;   // entries that may have a change pending
};
