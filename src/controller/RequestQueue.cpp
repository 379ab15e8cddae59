#include "controller/RequestQueue.h"

bool RequestQueue::post (int32_t deviceIndex, int32_t requestCode, uint32_t parameter)
{
    if (count == capacity)
        return false;

    slots[head] = { deviceIndex, requestCode, parameter };
    head = (head + 1) % capacity;
    ++count;
    return true;
}

bool RequestQueue::take (PendingRequest& out)
{
    if (count == 0)
        return false;

    out = slots[tail];
    tail = (tail + 1) % capacity;
    --count;
    return true;
}
