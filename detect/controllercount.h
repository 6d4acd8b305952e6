// SPDX-License-Identifier: MIT
#ifndef CONTROLLERCOUNT_H
#define CONTROLLERCOUNT_H

// How many controllers are attached, under any of their identities, in
// normal mode or in the bootloader. Counts USB devices, not their HID
// interfaces or collections, from the system's device lists alone: no
// device is opened and nothing is sent.
int attachedControllerCount();

#endif // CONTROLLERCOUNT_H
