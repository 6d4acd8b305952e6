// SPDX-License-Identifier: MIT
#ifndef USBHOSTBACKEND_H
#define USBHOSTBACKEND_H

// What the hub walk needs of a platform: its USB host controllers, the hub
// tree below each, and a way to send a control request to the device on a
// hub port. The walk (hubwalk.h) decides what to visit and what to count;
// a backend only reports and carries requests.

#include "usbrequests.h"

#include <cstddef>
#include <memory>
#include <vector>

struct UsbPortConnection
{
    bool connected = false;
    // bDeviceClass of the attached device; tells a hub from other devices.
    std::uint8_t deviceClass = 0;
};

// One hub, open while the walk is on it.
class UsbHubNode
{
public:
    virtual ~UsbHubNode() = default;

    // Ports are numbered from 1; a negative count means the hub cannot be read.
    virtual int portCount() = 0;
    // False when the port cannot be queried.
    virtual bool connection(int port, UsbPortConnection &connection) = 0;
    // The hub attached to the port, or null when it cannot be reached.
    virtual std::unique_ptr<UsbHubNode> openPortHub(int port) = 0;
    // Sends the request to the device on the port; the descriptor bytes
    // received land in data. Returns their count, or a negative number when
    // the device cannot be reached or the request fails.
    virtual int controlTransfer(int port, const Usb::ControlRequest &request,
                                unsigned char *data, std::size_t size) = 0;
};

class UsbHostBackend
{
public:
    virtual ~UsbHostBackend() = default;

    // Numbers of the host controllers there may be, in any order.
    virtual std::vector<int> hostControllers() = 0;
    // The root hub of a host controller, or null when it cannot be opened.
    virtual std::unique_ptr<UsbHubNode> openRootHub(int controller) = 0;
};

#endif // USBHOSTBACKEND_H
