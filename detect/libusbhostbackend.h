// SPDX-License-Identifier: MIT
#ifndef LIBUSBHOSTBACKEND_H
#define LIBUSBHOSTBACKEND_H

#include "usbhostbackend.h"

struct libusb_context;
struct libusb_device;

// The hub walk's platform on libusb: host controllers are the USB buses,
// the tree below comes from the parents and port numbers libusb reports.
// Hubs are never opened; only the devices asked for a string are, one at a
// time.
class LibusbHostBackend : public UsbHostBackend
{
public:
    LibusbHostBackend();
    ~LibusbHostBackend() override;
    LibusbHostBackend(const LibusbHostBackend &) = delete;
    LibusbHostBackend &operator=(const LibusbHostBackend &) = delete;

    std::vector<int> hostControllers() override;
    std::unique_ptr<UsbHubNode> openRootHub(int controller) override;

private:
    libusb_context *context;
    libusb_device **devices;
    std::vector<libusb_device *> deviceList;
};

#endif // LIBUSBHOSTBACKEND_H
