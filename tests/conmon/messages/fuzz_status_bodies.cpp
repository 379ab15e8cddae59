// Fuzz target: a ConMon status or control body as a device sends it, read by
// every body reader.
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_read_bodies(data, size);
	return 0;
}
