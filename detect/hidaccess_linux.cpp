// SPDX-License-Identifier: MIT
#include "hidaccess.h"

#include <hidapi.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool matches(const hid_device_info &device, const UsbIdentity *identities, std::size_t count)
{
    return std::any_of(identities, identities + count, [&](UsbIdentity identity) {
        return device.vendor_id == identity.vendorId && device.product_id == identity.productId;
    });
}

// Whether udev is done with the node, so that its permissions are the ones
// it keeps. The kernel makes a node root's alone; udev's rules, and the
// login manager through them, give the user at the seat access while udev
// handles the device's event. That takes as long as it takes on a loaded
// machine, so a refusal before then says nothing. Done means: udev has a
// database entry for the device and no event waits in its queue (an event
// leaves the queue only after its RUN programs, the access among them).
// Without udev running, nothing will change the node.
bool udevDone(udev *context, const char *node)
{
    udev_queue *queue = udev_queue_new(context);
    if (!queue)
        return false;
    bool done = true;
    if (udev_queue_get_udev_is_active(queue)) {
        const char *slash = std::strrchr(node, '/');
        udev_device *device =
            udev_device_new_from_subsystem_sysname(context, "hidraw", slash ? slash + 1 : node);
        done = device && udev_device_get_is_initialized(device) > 0 && udev_queue_get_queue_is_empty(queue) > 0;
        if (device)
            udev_device_unref(device);
    }
    udev_queue_unref(queue);
    return done;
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
    udev *context = udev_new();
    if (!context)
        return false;
    // The enumeration reads sysfs only; no device is asked anything.
    hid_device_info *devices = hid_enumerate(0, 0);
    bool refused = false;
    for (const hid_device_info *device = devices; device && !refused; device = device->next) {
        // Asked before the open: udev finishing in between would otherwise
        // make a refusal it has just lifted look final.
        if (device->path && matches(*device, identities, count) && udevDone(context, device->path))
            refused = openRefused(device->path);
    }
    hid_free_enumeration(devices);
    udev_unref(context);
    return refused;
}
