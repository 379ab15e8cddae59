// Compares the bounded formatter with the C library on formats and arguments
// drawn from the input (see format_cases.h): the same result, the same text,
// nothing written outside the buffer. Any difference aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "format_cases.h"

namespace {
struct InputSource
{
	FuzzedDataProvider &data;
	uint32_t below(uint32_t n) { return data.ConsumeIntegralInRange<uint32_t>(0, n - 1); }
	uint64_t bits() { return data.ConsumeIntegral<uint64_t>(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
	FuzzedDataProvider data(bytes, size);
	InputSource source{data};
	while (data.remaining_bytes() > 0)
	{
		const format_cases::Case c = format_cases::generate(source);
		const format_cases::Outcome o = format_cases::compare(c);
		if (!format_cases::same(o))
		{
			std::fprintf(stderr,
				"format \"%s\" signature %d size %zu%s\n  C library: %d \"%s\"\n  ours:      %d \"%s\"%s\n",
				c.format.c_str(), c.signature, c.size, c.nullBuffer ? " (no buffer)" : "", o.expected,
				o.expectedText.c_str(), o.actual, o.actualText.c_str(),
				o.guardsIntact ? "" : "\n  wrote outside the buffer");
			std::abort();
		}
	}
	return 0;
}
