/* The client's receive-subscription table: CONMON_CLIENT_NUM_RX_SUBSCRIPTIONS
 * records of what the server reported about subscriptions to other devices'
 * channels. A record with mask 0 is free; lookups consider only records with
 * a channel type, device name or key set. */
#ifndef CONMON_CLIENT_SUBSCRIPTION_H
#define CONMON_CLIENT_SUBSCRIPTION_H

#include <stddef.h>
#include <stdint.h>

#include "aud/aud_error.h"
#include "conmon/messages/conmon_instance_id.h"
#include "conmon/messages/conmon_subscription.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conmon_subscription_table conmon_subscription_table;

aud_error conmon_subscription_table_new(unsigned int size, conmon_subscription_table **out);
void conmon_subscription_table_delete(conmon_subscription_table *table);

/* Frees every record. */
void conmon_subscription_table_clear(conmon_subscription_table *table);

/* The record with this channel type, name and key 0, or NULL. */
const conmon_subscription *conmon_subscription_table_find(
	const conmon_subscription_table *table, uint16_t channel_type, const char *device_name);

/* The first record with an instance id of this device id, or NULL. */
const conmon_subscription *conmon_subscription_table_find_device(
	const conmon_subscription_table *table, const conmon_device_id *device_id);

/* Applies a subscription list (a Subscribe response or a Subscriptions Changed
 * event, msg of length bytes). Records that are new or changed are listed in
 * changed (room for max_changed pointers), their number in *out_count.
 * A list of transmit-metering subscriptions is ignored. INVALIDPARAMETER for
 * a missing argument, INVALIDDATA for an unreadable list, NOBUFS when the
 * table is full (the records applied until then stay applied and listed). */
aud_error conmon_subscription_table_apply(conmon_subscription_table *table, const void *msg, size_t length,
	const conmon_subscription **changed, unsigned int max_changed, unsigned int *out_count);

#ifdef __cplusplus
}
#endif

#endif
