// SPDX-License-Identifier: MIT
#ifndef HIDACCESS_H
#define HIDACCESS_H

#include "usbidentities.h"

#include <array>
#include <cstddef>

// Whether the system keeps this user from a HID node of one of these
// identities: the device is there, the system has finished setting up its
// node, and opening it is refused for lack of permission. A node that is
// absent, still being set up, opens, or fails for another reason (gone,
// busy) is no refusal. Opens nothing it may open for longer than the
// check. One file per platform: hidaccess_linux.cpp, hidaccess_windows.cpp.
bool hidAccessRefused(const UsbIdentity *identities, std::size_t count);

template<std::size_t N>
bool hidAccessRefused(const std::array<UsbIdentity, N> &identities)
{
    return hidAccessRefused(identities.data(), identities.size());
}

#endif // HIDACCESS_H
