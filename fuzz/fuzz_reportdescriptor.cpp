// SPDX-License-Identifier: MIT
// HID report descriptors as a device might hand them over: truncated items,
// garbage, long items, sizes well past what the kernel passes on.

#include "fuzzcheck.h"
#include "reportdescriptor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // libFuzzer's input is a heap block of exactly size bytes: a read past
    // its end is AddressSanitizer's to report.
    const bool numbered = usesNumberedReports(data, size);

    // A yes needs a Report ID prefix somewhere in the descriptor.
    if (numbered)
        FUZZ_CHECK(std::any_of(data, data + size, [](std::uint8_t b) { return (b & 0xFC) == 0x84; }));

    // The items before a Report ID item decode the same whatever follows
    // them, so a yes on a prefix stays a yes on the whole. The prefix gets a
    // block of its own so that its end is guarded too.
    const std::vector<std::uint8_t> prefix(data, data + size / 2);
    if (usesNumberedReports(prefix.data(), prefix.size()))
        FUZZ_CHECK(numbered);
    return 0;
}
