// SPDX-License-Identifier: MIT
#include "reportdescriptor.h"

namespace {
constexpr std::uint8_t LongItemPrefix = 0xFE;
constexpr std::uint8_t ReportIdTag = 0x84;   // global item "Report ID", size bits masked off
constexpr std::uint8_t TagTypeMask = 0xFC;
constexpr std::uint8_t SizeMask = 0x03;
} // namespace

// Walks the items from the start and answers yes at the first Report ID item; a null or empty
// descriptor gives no.
bool usesNumberedReports(const std::uint8_t *descriptor, std::size_t length)
{
    if (!descriptor)
        return false;
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == LongItemPrefix) {
            // Long item: prefix, data size, long tag, data.
            if (length - at < 3)
                return false;
            const std::size_t dataSize = descriptor[at + 1];
            // Here at < length, and the check above ensures at least 3 bytes remain, so length -
            // at - 3 cannot wrap.
            if (length - at - 3 < dataSize)
                return false;
            at += 3 + dataSize;
            continue;
        }
        const std::uint8_t sizeCode = prefix & SizeMask;
        // Size code 3 means four data bytes, so a short item takes 1, 2, 3 or 5 bytes in all.
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        // at < length here, so length - at - 1 never wraps.
        if (length - at - 1 < dataSize)
            return false;
        // Masking off the size bits matches a Report ID item of any size, for example 0x85 with
        // one data byte.
        if ((prefix & TagTypeMask) == ReportIdTag)
            return true;
        at += 1 + dataSize;
    }
    return false;
}
