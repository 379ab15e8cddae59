/* The deferred-call queue: two arrays that take turns, so that calls queued
 * from a deferred call wait for the next run. */
#include "aud/aud_event_loop.h"
#include "aud/aud_event_loop_private.h"

#include <stdlib.h>

static uint32_t id_base(unsigned int array)
{
	return array == 0 ? DEFERRED_ID_BASE_FIRST : DEFERRED_ID_BASE_SECOND;
}

aud_error aud_event_loop_defer(aud_event_loop *loop, aud_deferred_call call, void *context, uint32_t *out_id)
{
	if (!loop || !call)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	if (loop->closing)
	{
		return AUD_ERR_CLOSING;
	}
	deferred_array *a = &loop->deferred[loop->accepting];
	if (a->count == a->capacity)
	{
		uint32_t capacity = a->capacity ? a->capacity * 2 : DEFERRED_INITIAL_CAPACITY;
		/* Identifiers of the second array start at 0x80000001, so an array
		 * may never reach 2^31 entries. */
		if (capacity > 0x40000000u)
		{
			return AUD_ERR_NOMEMORY;
		}
		deferred_entry *grown = realloc(a->entries, capacity * sizeof *grown);
		if (!grown)
		{
			return AUD_ERR_NOMEMORY;
		}
		a->entries = grown;
		a->capacity = capacity;
	}
	deferred_entry *e = &a->entries[a->count];
	e->call = call;
	e->context = context;
	e->cancelled = false;
	if (out_id)
	{
		*out_id = id_base(loop->accepting) + a->count;
	}
	a->count++;
	return AUD_SUCCESS;
}

aud_error aud_event_loop_cancel_deferred(aud_event_loop *loop, uint32_t id, aud_deferred_call call, void *context)
{
	if (!loop || id == 0)
	{
		return loop ? AUD_ERR_NOTFOUND : AUD_ERR_INVALIDPARAMETER;
	}
	unsigned int array = (id & 0x80000000u) ? 1 : 0;
	uint32_t index = id - id_base(array);
	deferred_array *a = &loop->deferred[array];
	if (index >= a->count)
	{
		return AUD_ERR_NOTFOUND;
	}
	deferred_entry *e = &a->entries[index];
	if (e->cancelled || e->call != call || e->context != context)
	{
		return AUD_ERR_NOTFOUND;
	}
	e->cancelled = true;
	return AUD_SUCCESS;
}

bool aud_event_loop_has_deferred(const aud_event_loop *loop)
{
	return loop && (loop->deferred[0].count || loop->deferred[1].count);
}

void aud_event_loop_run_deferred(aud_event_loop *loop, aud_cause cause)
{
	unsigned int run = loop->accepting;
	deferred_array *a = &loop->deferred[run];
	if (a->count == 0)
	{
		/* Nothing queued here: still swap, so that a second call during
		 * teardown reaches the other array. */
		loop->accepting = 1 - run;
		return;
	}
	loop->accepting = 1 - run;
	/* The count does not grow meanwhile: new calls go to the other array. */
	for (uint32_t i = 0; i < a->count; i++)
	{
		deferred_entry *e = &a->entries[i];
		if (!e->cancelled)
		{
			e->cancelled = true;
			e->call(cause, loop, id_base(run) + i, e->context);
		}
	}
	a->count = 0;
}

void aud_event_loop_free_deferred(aud_event_loop *loop)
{
	for (int i = 0; i < 2; i++)
	{
		free(loop->deferred[i].entries);
		loop->deferred[i].entries = NULL;
		loop->deferred[i].count = loop->deferred[i].capacity = 0;
	}
}
