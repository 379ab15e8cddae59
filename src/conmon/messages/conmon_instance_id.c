/* Comparison of device and instance ids. */
#include "conmon/messages/conmon_instance_id.h"

#include <string.h>

/* All 8 bytes are compared; a NULL on either side gives 0, so two NULLs are not equal. */
int conmon_device_id_equal(const conmon_device_id *a, const conmon_device_id *b)
{
	if (!a || !b)
		return 0;
	return memcmp(a->data, b->data, CONMON_DEVICE_ID_SIZE) == 0;
}

int conmon_instance_id_equal(const conmon_instance_id *a, const conmon_instance_id *b)
{
	if (!a || !b)
		return 0;
	/* Process ids are compared first, so the device bytes are compared only when they match. */
	return a->process_id == b->process_id && conmon_device_id_equal(&a->device_id, &b->device_id);
}
