/* The receive-subscription table of the ConMon client. */
#include "conmon/conmon_client_subscription.h"

#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

/* Mask bits that make a record take part in lookups. */
#define CST_LOOKUP_MASK \
	(CONMON_SUBSCRIPTION_HAS_CHANNEL_TYPE | CONMON_SUBSCRIPTION_HAS_DEVICE_NAME | CONMON_SUBSCRIPTION_HAS_KEY)
/* A record made from a received one: channel type, name, key and status. */
#define CST_NEW_MASK (CST_LOOKUP_MASK | CONMON_SUBSCRIPTION_HAS_STATUS)

/* The records live in the same allocation as the header, sized by table_new. */
struct conmon_subscription_table
{
	unsigned int size;
	conmon_subscription records[];
};

aud_error conmon_subscription_table_new(unsigned int size, conmon_subscription_table **out)
{
	if (!out || size == 0)
		return AUD_ERR_INVALIDPARAMETER;
	/* calloc zeroes every mask, so every record starts free; a size of 0 was rejected above. */
	conmon_subscription_table *table = calloc(1, sizeof *table + size * sizeof(conmon_subscription));
	if (!table)
		return AUD_ERR_NOMEMORY;
	table->size = size;
	*out = table;
	return AUD_SUCCESS;
}

void conmon_subscription_table_delete(conmon_subscription_table *table)
{
	free(table);
}

void conmon_subscription_table_clear(conmon_subscription_table *table)
{
	if (table)
		memset(table->records, 0, table->size * sizeof(conmon_subscription));
}

/* Matches only records with key 0, comparing names over at most CONMON_NAME_SIZE bytes. It returns
   a non-const pointer so that cst_record_for can change the record, while the public find returns
   it as const. */
static conmon_subscription *cst_find(
	const conmon_subscription_table *table, uint16_t channel_type, const char *device_name)
{
	if (!table || !device_name)
		return NULL;
	for (unsigned int i = 0; i < table->size; i++)
	{
		const conmon_subscription *r = &table->records[i];
		if ((r->mask & CST_LOOKUP_MASK) && r->channel_type == channel_type && r->key == 0 &&
			strncmp(r->device_name, device_name, CONMON_NAME_SIZE) == 0)
			return (conmon_subscription *)r;
	}
	return NULL;
}

const conmon_subscription *conmon_subscription_table_find(
	const conmon_subscription_table *table, uint16_t channel_type, const char *device_name)
{
	return cst_find(table, channel_type, device_name);
}

const conmon_subscription *conmon_subscription_table_find_device(
	const conmon_subscription_table *table, const conmon_device_id *device_id)
{
	if (!table || !device_id)
		return NULL;
	for (unsigned int i = 0; i < table->size; i++)
	{
		const conmon_subscription *r = &table->records[i];
		/* A record whose instance id is not marked present never matches, even if its instance_id
		   bytes happen to equal device_id. */
		if ((r->mask & CST_LOOKUP_MASK) && (r->mask & CONMON_SUBSCRIPTION_HAS_INSTANCE_ID) &&
			conmon_device_id_equal(&r->instance_id.device_id, device_id))
			return r;
	}
	return NULL;
}

static conmon_subscription *cst_take_free(conmon_subscription_table *table)
{
	/* A record is free only when its whole mask is 0; the lookups test only the lookup bits. */
	for (unsigned int i = 0; i < table->size; i++)
		if (table->records[i].mask == 0)
			return &table->records[i];
	return NULL;
}

/* Each update reports whether it changed the record. */
static bool cst_update_instance_id(conmon_subscription *r, const conmon_subscription *from)
{
	/* When the received record has an id, it is copied unless it is already equal. When it has
	   none, a stored id is zeroed and its bit dropped, and that also counts as a change. */
	if (from->mask & CONMON_SUBSCRIPTION_HAS_INSTANCE_ID)
	{
		if ((r->mask & CONMON_SUBSCRIPTION_HAS_INSTANCE_ID) &&
			conmon_instance_id_equal(&r->instance_id, &from->instance_id))
			return false;
		r->instance_id = from->instance_id;
		r->mask |= CONMON_SUBSCRIPTION_HAS_INSTANCE_ID;
		return true;
	}
	if (!(r->mask & CONMON_SUBSCRIPTION_HAS_INSTANCE_ID))
		return false;
	memset(&r->instance_id, 0, sizeof r->instance_id);
	r->mask &= ~(uint32_t)CONMON_SUBSCRIPTION_HAS_INSTANCE_ID;
	return true;
}

static bool cst_update_address(conmon_subscription *r, const conmon_subscription *from)
{
	if (from->mask & CONMON_SUBSCRIPTION_HAS_ADDRESS)
	{
		if ((r->mask & CONMON_SUBSCRIPTION_HAS_ADDRESS) && memcmp(r->address, from->address, sizeof r->address) == 0)
			return false;
		memcpy(r->address, from->address, sizeof r->address);
		r->mask |= CONMON_SUBSCRIPTION_HAS_ADDRESS;
		return true;
	}
	if (!(r->mask & CONMON_SUBSCRIPTION_HAS_ADDRESS))
		return false;
	memset(r->address, 0, sizeof r->address);
	r->mask &= ~(uint32_t)CONMON_SUBSCRIPTION_HAS_ADDRESS;
	return true;
}

/* The table's record for a received one: the one it has, or a free one set
 * up for it (*created then); NULL when the table is full. */
static conmon_subscription *cst_record_for(
	conmon_subscription_table *table, const conmon_subscription *in, bool *created)
{
	conmon_subscription *r = cst_find(table, in->channel_type, in->device_name);
	*created = false;
	if (r)
		return r;
	r = cst_take_free(table);
	if (!r)
		return NULL;
	/* Instance id and address start empty and are left to cst_update. The key is forced to 0 and
	   the name is terminated so that cst_find finds this record next time. */
	memset(r, 0, sizeof *r);
	r->channel_type = in->channel_type;
	memcpy(r->device_name, in->device_name, sizeof r->device_name);
	r->device_name[CONMON_NAME_SIZE - 1] = '\0';
	r->key = 0;
	r->status = in->status;
	r->mask = CST_NEW_MASK;
	*created = true;
	return r;
}

/* Takes what a received record says; true when anything differed. */
static bool cst_update(conmon_subscription *r, const conmon_subscription *in)
{
	/* Uses |= rather than ||, so every field is still taken after the first difference. */
	bool is_changed = cst_update_instance_id(r, in);
	is_changed |= cst_update_address(r, in);
	if (r->status != in->status)
	{
		r->status = in->status;
		is_changed = true;
	}
	if (r->value1 != in->value1)
	{
		r->value1 = in->value1;
		is_changed = true;
	}
	if (r->value2 != in->value2)
	{
		r->value2 = in->value2;
		is_changed = true;
	}
	return is_changed;
}

/* Lists a changed record, once however often one list changes it, while
 * there is room. */
static void cst_list_changed(
	const conmon_subscription **changed, unsigned int max_changed, unsigned int *count, const conmon_subscription *r)
{
	/* Once changed is full, later records are still applied but no longer listed; the duplicate
	   scan lists a record once even if the list names it twice. */
	if (*count >= max_changed)
		return;
	for (unsigned int k = 0; k < *count; k++)
		if (changed[k] == r)
			return;
	changed[(*count)++] = r;
}

aud_error conmon_subscription_table_apply(conmon_subscription_table *table, const void *msg, size_t length,
	const conmon_subscription **changed, unsigned int max_changed, unsigned int *out_count)
{
	if (!out_count)
		return AUD_ERR_INVALIDPARAMETER;
	*out_count = 0;
	/* changed may be NULL only when max_changed is 0. */
	if (!msg || (!changed && max_changed))
		return AUD_ERR_INVALIDPARAMETER;

	conmon_subscription_list list;
	aud_error err = conmon_local_read_subscription_list(msg, length, &list);
	if (err)
		return err;
	/* Returned before the table check, so a NULL table is accepted for this kind. */
	if (list.kind == 0)
		return AUD_SUCCESS; /* transmit metering: never enabled by this client */
	if (!table)
		return AUD_ERR_INVALIDSTATE;

	for (uint16_t i = 0; i < list.count; i++)
	{
		conmon_subscription in;
		err = conmon_subscription_list_get_record(&list, i, &in);
		if (err)
			return err;
		bool created = false;
		conmon_subscription *r = cst_record_for(table, &in, &created);
		/* Records applied earlier in this list stay applied and stay counted in *out_count. */
		if (!r)
			return AUD_ERR_NOBUFS;
		/* A new record can show no difference: its status was copied at creation and its values
		   start at 0, so a received record with status set and no id, address or values needs
		   created to be listed. */
		if (cst_update(r, &in) || created)
			cst_list_changed(changed, max_changed, out_count, r);
	}
	return AUD_SUCCESS;
}
