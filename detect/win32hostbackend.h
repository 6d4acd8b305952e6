// SPDX-License-Identifier: MIT
#ifndef WIN32HOSTBACKEND_H
#define WIN32HOSTBACKEND_H

#include "usbhostbackend.h"

// The hub walk's platform on Windows: the host controllers \\.\HCD0 to
// \\.\HCD9 and the hubs below them, through the USB hub I/O controls. A
// controller's handle stays open while its root hub is walked; a hub's
// while its ports are. Every failure reads as "nothing there".
class Win32HostBackend : public UsbHostBackend
{
public:
    std::vector<int> hostControllers() override;
    std::unique_ptr<UsbHubNode> openRootHub(int controller) override;
};

#endif // WIN32HOSTBACKEND_H
