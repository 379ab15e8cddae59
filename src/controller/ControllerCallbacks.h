#pragma once

// C entry points that the controller installs on the stack and that live in
// another controller source than the one installing them.

struct conmon_client;
struct conmon_client_event;
struct conmon_subscription;
struct cmm_client;
struct cmm_client_event;

void conmonClientEvent (const conmon_client_event* event);
void conmonSubscriptionsChanged (conmon_client* client, unsigned int count, const conmon_subscription* const* changes);
void cmmClientEvent (cmm_client* client, const cmm_client_event* event);
