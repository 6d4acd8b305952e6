// SPDX-License-Identifier: MIT
#ifndef GUESTWALK_H
#define GUESTWALK_H

// How long a walk through the real program's wizard may take in the guest,
// for every system-tier case that walks it: software emulation makes
// everything several times slower than on a desktop.

#include "wizardsteps.h"

namespace GuestWalk {

// The update: hub walk, the switch to the bootloader, the search and 770
// exchanges.
constexpr StepLimits Limits{40000, 20000, 120000, 15000};
constexpr int RunLimitMs = 240000;
// A device plugged in until the kernel has it, and udev until it is done.
constexpr int EnumerationTimeoutMs = 20000;
constexpr int SettleTimeoutMs = 20000;

} // namespace GuestWalk

#endif // GUESTWALK_H
