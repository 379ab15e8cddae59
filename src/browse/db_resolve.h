/* A resolve record of the ad-hoc browsing (db_adhoc_browse.c) and the lists
 * that hold them: waiting (arrival order), active (start order) and finished
 * (freed at the end of a processing pass, or reused). Internal to browsing. */
#ifndef DB_RESOLVE_H
#define DB_RESOLVE_H

#include <stdbool.h>
#include <stdint.h>

#include "aud/aud_socket.h"
#include "aud/aud_time.h"
#include "browse/medianet_dnssd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind number of a free record. */
#define DB_RESOLVE_KIND_NONE 6u
#define DB_RESOLVE_NAME_MAX 63

struct db_adhoc_browse;
struct db_resolve_list;

typedef struct db_resolve
{
	struct db_adhoc_browse *owner;
	bool active;
	unsigned int network;
	unsigned int kind; /* index into the kind table, DB_RESOLVE_KIND_NONE when free */
	char name[DB_RESOLVE_NAME_MAX + 1];
	medianet_dnssd *op;
	aud_socket sock;
	aud_time expiry;
	struct db_resolve_list *list; /* the list holding the record */
	struct db_resolve *prev;
	struct db_resolve *next;
} db_resolve;

typedef struct db_resolve_list
{
	db_resolve *head;
	db_resolve *tail;
	unsigned int count;
} db_resolve_list;

/* A free record (kind DB_RESOLVE_KIND_NONE) in no list; NULL without memory. */
db_resolve *db_resolve_new(struct db_adhoc_browse *owner);

/* Appends r (taken out of its current list first). */
void db_resolve_list_append(db_resolve_list *list, db_resolve *r);
/* Takes r out of its list. */
void db_resolve_unlink(db_resolve *r);
/* Unlinks and frees every record of the list. */
void db_resolve_list_free(db_resolve_list *list);

#ifdef __cplusplus
}
#endif

#endif
