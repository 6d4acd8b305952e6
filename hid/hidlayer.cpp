// SPDX-License-Identifier: MIT
#include "hidlayer.h"
#include "hidplatform.h"

#include <cstring>
#include <vector>

namespace {

// The longest one input report read waits.
constexpr int ReadTimeoutMs = 4000;

} // namespace

extern "C" {

int hid_writeFieature(hid_device *device, unsigned char *buffer, uint32_t length)
{
    if (!device || !buffer || length == 0)
        return 0;
    const int sent = hid_send_feature_report(device, buffer, length);
    return sent >= 0 && static_cast<uint32_t>(sent) == length ? 1 : 0;
}

int hid_readFeature(hid_device *device, unsigned char *buffer, uint32_t length)
{
    if (!device || !buffer || length == 0)
        return 0;
    // A report shorter than asked leaves the rest of the buffer as it was,
    // which a caller comparing contents could take for the device's answer:
    // only a whole report counts as received.
    const int received = hid_get_feature_report(device, buffer, length);
    return received >= 0 && static_cast<uint32_t>(received) == length ? 1 : 0;
}

int hid_ReadFile(hid_device *device, unsigned char *buffer, uint32_t length, uint32_t *count)
{
    if (!device || !buffer || length == 0)
        return 0;
    const int numbered = numbersItsReports(device);
    if (numbered < 0)
        return 0;

    // hidraw leaves out the id byte of a device that does not number its
    // reports; callers always get the id first (0x00 for such devices).
    // The report lands in a buffer of our own, so the caller's buffer is
    // written only on success.
    std::vector<unsigned char> report(length, 0);
    const std::size_t offset = numbered ? 0 : 1;
    if (length <= offset)
        return 0;
    const int received = hid_read_timeout(device, report.data() + offset, length - offset, ReadTimeoutMs);
    if (received <= 0)
        return 0;
    const std::size_t total = offset + static_cast<std::size_t>(received);
    std::memcpy(buffer, report.data(), total);
    if (count)
        *count = static_cast<uint32_t>(total);
    return 1;
}

int hid_WriteFile(hid_device *device, unsigned char *buffer, uint32_t length, uint32_t *count)
{
    if (!device || !buffer || length == 0)
        return 0;
    const int written = hid_write(device, buffer, length);
    if (written < 0)
        return 0;
    if (count)
        *count = static_cast<uint32_t>(written);
    return 1;
}

} // extern "C"
