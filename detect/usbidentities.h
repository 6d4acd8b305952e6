// SPDX-License-Identifier: MIT
#ifndef USBIDENTITIES_H
#define USBIDENTITIES_H

// The controller's USB identities and the order in which each detection
// operation tries them: the first identity that opens wins.

#include "bootloaderprotocol.h"

#include <array>
#include <cstdint>

struct UsbIdentity
{
    std::uint16_t vendorId;
    std::uint16_t productId;
};

constexpr bool operator==(UsbIdentity a, UsbIdentity b)
{
    return a.vendorId == b.vendorId && a.productId == b.productId;
}

constexpr bool operator!=(UsbIdentity a, UsbIdentity b)
{
    return !(a == b);
}

namespace ControllerIdentity {

// The bootloader identity belongs to the update engine; normal mode shares
// its vendor id.
constexpr UsbIdentity BootloaderMode{Bootloader::VendorId, Bootloader::ProductId};
constexpr UsbIdentity NormalMode{Bootloader::VendorId, 0x000A};
constexpr UsbIdentity Second{0x24C6, 0x581A};
constexpr UsbIdentity Third{0x045E, 0x02FF};

// Only normal mode tells its firmware version.
constexpr std::array<UsbIdentity, 4> PollOrder{NormalMode, Second, Third, BootloaderMode};
constexpr std::array<UsbIdentity, 4> PresenceOrder{Second, NormalMode, BootloaderMode, Third};
constexpr std::array<UsbIdentity, 2> ProbeOrder{NormalMode, Second};
// Every identity a controller may be attached under, in no particular order.
constexpr std::array<UsbIdentity, 4> All{NormalMode, Second, Third, BootloaderMode};

} // namespace ControllerIdentity

#endif // USBIDENTITIES_H
