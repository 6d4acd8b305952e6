// SPDX-License-Identifier: MIT
#ifndef HIDPLATFORM_H
#define HIDPLATFORM_H

#include <hidapi.h>

// What the HID layer asks of the platform beneath hidapi; one source file
// per platform answers (hidplatform_linux.cpp, hidplatform_windows.cpp).
// hid_init_hotplug (hidlayer.h) is the platform's too.

// Whether the device behind an open handle numbers its reports, as its
// report descriptor says: 1 it does, 0 it does not, -1 it cannot be told.
// hidapi hands input reports of a device that does not number them over
// without the id byte.
int numbersItsReports(hid_device *device);

#endif // HIDPLATFORM_H
