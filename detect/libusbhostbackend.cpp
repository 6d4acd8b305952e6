// SPDX-License-Identifier: MIT
#include "libusbhostbackend.h"
#include "hubwalk.h"

#include <libusb.h>

#include <algorithm>

namespace {

// A hub on one bus. A null hub device stands for a bus whose root hub libusb
// does not list: the devices without a parent then hang from it.
class LibusbHub : public UsbHubNode
{
public:
    // devices is held by reference to the backend's list, so a hub must not outlive the
    // LibusbHostBackend that made it; bus and hub choose which list entries are its ports.
    LibusbHub(const std::vector<libusb_device *> &devices, int bus, libusb_device *hub)
        : devices(devices), bus(bus), hub(hub)
    {
    }

    // Empty ports above the highest occupied one are not counted: devices on ports 1 and 4 give 4,
    // and a hub with nothing below it gives 0, so the walk's port loop does not run.
    int portCount() override
    {
        // Asking the hub for its descriptor would be a request to the hub;
        // the highest port with a device on it is all the walk needs.
        int highest = 0;
        for (libusb_device *device : devices) {
            if (isBelow(device))
                highest = std::max(highest, static_cast<int>(libusb_get_port_number(device)));
        }
        return highest;
    }

    bool connection(int port, UsbPortConnection &connection) override
    {
        // Reset first, so an empty port reports not connected and still returns true instead of
        // failing.
        connection = UsbPortConnection();
        libusb_device *device = deviceOn(port);
        if (!device)
            return true;
        libusb_device_descriptor descriptor;
        // A failed descriptor read returns false, and the walk then skips the port.
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
            return false;
        connection.connected = true;
        connection.deviceClass = descriptor.bDeviceClass;
        return true;
    }

    std::unique_ptr<UsbHubNode> openPortHub(int port) override
    {
        libusb_device *device = deviceOn(port);
        if (!device)
            return nullptr;
        // The child shares the device list and bus; its ports are the devices whose parent is this
        // device.
        return std::make_unique<LibusbHub>(devices, bus, device);
    }

    int controlTransfer(int port, const Usb::ControlRequest &request, unsigned char *data,
                        std::size_t size) override
    {
        libusb_device *device = deviceOn(port);
        if (!device)
            return LIBUSB_ERROR_NO_DEVICE;
        // The length is the smaller of the request's length and the buffer: 255 against a 512-byte
        // buffer gives 255, so libusb never writes past data.
        const std::uint16_t length = static_cast<std::uint16_t>(std::min<std::size_t>(request.length, size));
        libusb_device_handle *handle = nullptr;
        // The device is opened for this one request and closed right after it; an open error is
        // returned as its negative libusb code.
        const int opened = libusb_open(device, &handle);
        if (opened != LIBUSB_SUCCESS)
            return opened;
        const int result = libusb_control_transfer(handle, request.requestType, request.request,
                                                   request.value, request.index, data, length,
                                                   request.timeoutMs);
        libusb_close(handle);
        return result;
    }

private:
    bool isBelow(libusb_device *device) const
    {
        // The hub itself and devices on other buses are never its children.
        if (device == hub || libusb_get_bus_number(device) != bus)
            return false;
        libusb_device *parent = libusb_get_parent(device);
        if (hub)
            return parent == hub;
        // No root hub listed: take the devices at the top of this bus, but
        // not a root hub itself (port 0).
        return !parent && libusb_get_port_number(device) != 0;
    }

    // The first device below this hub with that port number, or null for an empty port.
    libusb_device *deviceOn(int port) const
    {
        for (libusb_device *device : devices) {
            if (isBelow(device) && libusb_get_port_number(device) == port)
                return device;
        }
        return nullptr;
    }

    const std::vector<libusb_device *> &devices;
    const int bus;
    libusb_device *const hub;
};

bool isRootHub(libusb_device *device)
{
    // libusb reports a root hub with no parent and port number 0.
    return !libusb_get_parent(device) && libusb_get_port_number(device) == 0;
}

} // namespace

LibusbHostBackend::LibusbHostBackend()
    : context(nullptr)
    , devices(nullptr)
{
    // On failure context stays null, deviceList stays empty, and hostControllers then reports no
    // buses.
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        context = nullptr;
        return;
    }
    const ssize_t count = libusb_get_device_list(context, &devices);
    if (count < 0) {
        devices = nullptr;
        return;
    }
    // deviceList copies the pointers of libusb's array; the destructor frees that array and unrefs
    // the devices, which ends every pointer the hubs hold.
    deviceList.assign(devices, devices + count);
}

LibusbHostBackend::~LibusbHostBackend()
{
    if (devices)
        libusb_free_device_list(devices, 1);
    if (context)
        libusb_exit(context);
}

std::vector<int> LibusbHostBackend::hostControllers()
{
    std::vector<int> buses;
    // One entry per device, so a bus repeats; the walk removes the duplicates.
    for (libusb_device *device : deviceList)
        buses.push_back(libusb_get_bus_number(device));
    return buses;
}

std::unique_ptr<UsbHubNode> LibusbHostBackend::openRootHub(int controller)
{
    for (libusb_device *device : deviceList) {
        if (libusb_get_bus_number(device) == controller && isRootHub(device))
            return std::make_unique<LibusbHub>(deviceList, controller, device);
    }
    // When no root hub is listed, a hub with a null device stands for the bus and takes its
    // parentless devices.
    return std::make_unique<LibusbHub>(deviceList, controller, nullptr);
}

void walkHostControllers()
{
    // The backend lives for the whole walk, which keeps its device list valid for every hub made
    // from it.
    LibusbHostBackend host;
    walkHostControllers(host);
}
