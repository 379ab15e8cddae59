/* Resolve records of the ad-hoc browsing and the lists that hold them. */
#include "browse/db_resolve.h"

#include <stdlib.h>

db_resolve *db_resolve_new(struct db_adhoc_browse *owner)
{
	/* calloc leaves list, prev and next NULL, so unlink sees the record as in no list. */
	db_resolve *r = calloc(1, sizeof *r);
	if (r)
	{
		r->owner = owner;
		/* Set to NONE (6) rather than left at zero, since zero is a valid kind index. */
		r->kind = DB_RESOLVE_KIND_NONE;
		r->sock = AUD_SOCKET_INVALID;
	}
	return r;
}

void db_resolve_unlink(db_resolve *r)
{
	/* A record in no list is left as it is. */
	db_resolve_list *list = r ? r->list : NULL;
	if (!list)
		return;
	if (r->prev)
		r->prev->next = r->next;
	else
		list->head = r->next;
	if (r->next)
		r->next->prev = r->prev;
	else
		list->tail = r->prev;
	list->count--;
	r->prev = r->next = NULL;
	r->list = NULL;
}

void db_resolve_list_append(db_resolve_list *list, db_resolve *r)
{
	if (!list || !r)
		return;
	/* Unlinking first lets a record move between lists, and appending to its own list moves it to
	   the tail. */
	db_resolve_unlink(r);
	r->prev = list->tail;
	r->next = NULL;
	if (list->tail)
		list->tail->next = r;
	else
		list->head = r;
	list->tail = r;
	list->count++;
	r->list = list;
}

void db_resolve_list_free(db_resolve_list *list)
{
	/* Only the records are freed. Their op and sock are not touched here. */
	while (list && list->head)
	{
		db_resolve *r = list->head;
		db_resolve_unlink(r);
		free(r);
	}
}
