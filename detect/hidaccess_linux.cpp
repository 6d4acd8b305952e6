// SPDX-License-Identifier: MIT
#include "hidaccess.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool matches(const hid_device_info &device, const UsbIdentity *identities, std::size_t count)
{
    return std::any_of(identities, identities + count, [&](UsbIdentity identity) {
        return device.vendor_id == identity.vendorId && device.product_id == identity.productId;
    });
}

// Opened the way hidapi opens it. access() would not do: it answers for the
// real user id, and it cannot tell a refusal from a node that vanished.
bool openRefused(const char *node)
{
    const int fd = ::open(node, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

} // namespace

bool hidAccessRefused(const UsbIdentity *identities, std::size_t count)
{
    // The enumeration reads sysfs only; no device is asked anything.
    hid_device_info *devices = hid_enumerate(0, 0);
    bool refused = false;
    for (const hid_device_info *device = devices; device && !refused; device = device->next) {
        if (device->path && matches(*device, identities, count))
            refused = openRefused(device->path);
    }
    hid_free_enumeration(devices);
    return refused;
}
