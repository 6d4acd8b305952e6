// SPDX-License-Identifier: MIT
#ifndef HUBWALK_H
#define HUBWALK_H

#include <cstdint>

class UsbHostBackend;

// Devices that answered the chip string request with the chip's name in the
// last walk. Only the walk touches it.
extern std::int32_t chipMatchCount;

// Visits every USB host controller, hub and port and sends the chip string
// request to every attached device that is not a hub. Run before an update.
void walkHostControllers();

// The walk over a given platform: host controllers in ascending order, each
// from its root hub, ports in ascending order, hubs below hubs depth-first.
void walkHostControllers(UsbHostBackend &host);

#endif // HUBWALK_H
