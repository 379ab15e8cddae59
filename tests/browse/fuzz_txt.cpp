// Feeds arbitrary bytes to the TXT walker, both device readers and the DNS-SD
// layer's TXT look-ups (whose values must lie inside the record).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "browse/db_conmon_txt.h"
#include "browse/db_media_txt.h"
#include "browse/db_txt_walk.h"
#include "browse/medianet_dnssd.h"

static aud_error count_entry(void *ctx, const char *key, const char *value)
{
	size_t *n = static_cast<size_t *>(ctx);
	*n += key[0] + (value ? value[0] : 0);
	return AUD_SUCCESS;
}

static void look_up(const uint8_t *data, uint16_t size, const char *key)
{
	const void *value = nullptr;
	uint8_t value_len = 0;
	const bool contains = medianet_dnssd_txt_contains_key(data, size, key) != 0;
	if (medianet_dnssd_txt_get_value(data, size, key, &value, &value_len) != AUD_SUCCESS)
		return;
	const uint8_t *v = static_cast<const uint8_t *>(value);
	if (!contains || v < data || v + value_len > data + size)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	size_t n = 0;
	db_txt_walk(data, size, count_entry, &n);
	db_media_txt media;
	db_media_txt_read(&media, data, size);
	db_conmon_txt conmon;
	db_conmon_txt_read(&conmon, data, size);

	const uint16_t len = size > UINT16_MAX ? UINT16_MAX : uint16_t(size);
	for (const char *key : {"id", "process", "ID", "a", "k"})
		look_up(data, len, key);
	// A key taken from the data itself: the first entry's first bytes.
	if (size > 2)
	{
		char key[4] = {char(data[1]), size > 3 ? char(data[2]) : '\0', '\0', '\0'};
		look_up(data, len, key);
	}
	return 0;
}
