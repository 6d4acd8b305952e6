// SPDX-License-Identifier: MIT
#ifndef HIDUSBDEVICE_H
#define HIDUSBDEVICE_H

#include <string>

// The USB device a HID node belongs to, from hidapi's path of the node
// (hid_device_info::path), as a name that is the same for every interface
// and collection of one USB device and differs between devices. Empty when
// it cannot be told. Reads the system's device tree only; opens no device.
// One implementation per platform (hidusbdevice_<platform>.cpp).
std::string hidUsbDevice(const char *hidPath);

#endif // HIDUSBDEVICE_H
