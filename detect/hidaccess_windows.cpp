// SPDX-License-Identifier: MIT
#include "hidaccess.h"

// Windows lets every user open a HID device's collection for feature
// reports; a node that is there but refused to this user does not occur.
bool hidAccessRefused(const UsbIdentity *, std::size_t)
{
    return false;
}
