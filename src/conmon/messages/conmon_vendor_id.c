/* Vendor ids and the platform vendor id. */
#include "conmon/messages/conmon_vendor_id.h"

#include <string.h>

/* Eight octets with no terminator. They are only ever compared with memcmp over
   CONMON_VENDOR_ID_SIZE, never read as a string. */
const uint8_t conmon_platform_vendor_id[CONMON_VENDOR_ID_SIZE] = {0x41, 0x75, 0x64, 0x69, 0x6E, 0x61, 0x74, 0x65};

int conmon_vendor_id_equal(const conmon_vendor_id *a, const conmon_vendor_id *b)
{
	/* A NULL on either side gives 0, so two NULL ids do not compare equal. */
	if (!a || !b)
		return 0;
	return memcmp(a->data, b->data, CONMON_VENDOR_ID_SIZE) == 0;
}

int conmon_vendor_id_is_platform(const conmon_vendor_id *id)
{
	if (!id)
		return 0;
	return memcmp(id->data, conmon_platform_vendor_id, CONMON_VENDOR_ID_SIZE) == 0;
}
