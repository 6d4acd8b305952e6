// SPDX-License-Identifier: MIT
#include "controllercount.h"
#include "hidusbdevice.h"
#include "usbidentities.h"

#include <hidapi.h>

#include <set>
#include <string>

int attachedControllerCount()
{
    std::set<std::string> devices;
    for (const UsbIdentity identity : ControllerIdentity::All) {
        hid_device_info *const list = hid_enumerate(identity.vendorId, identity.productId);
        for (const hid_device_info *info = list; info; info = info->next) {
            if (!info->path)
                continue;
            // A node whose USB device cannot be told counts on its own:
            // better one warning too many than two controllers switched.
            std::string device = hidUsbDevice(info->path);
            devices.insert(device.empty() ? std::string("node ") + info->path : device);
        }
        hid_free_enumeration(list);
    }
    return int(devices.size());
}
