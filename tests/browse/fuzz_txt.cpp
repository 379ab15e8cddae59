// Feeds arbitrary bytes to the TXT walker and both device readers.
#include <cstddef>
#include <cstdint>

#include "browse/db_conmon_txt.h"
#include "browse/db_media_txt.h"
#include "browse/db_txt_walk.h"

static aud_error count_entry(void * ctx, const char * key, const char * value)
{
	size_t * n = static_cast<size_t *>(ctx);
	*n += key[0] + (value ? value[0] : 0);
	return AUD_SUCCESS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
	size_t n = 0;
	db_txt_walk(data, size, count_entry, &n);
	db_media_txt media;
	db_media_txt_read(&media, data, size);
	db_conmon_txt conmon;
	db_conmon_txt_read(&conmon, data, size);
	return 0;
}
