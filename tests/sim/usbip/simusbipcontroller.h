// SPDX-License-Identifier: MIT
#ifndef SIMUSBIPCONTROLLER_H
#define SIMUSBIPCONTROLLER_H

// One controller on a SimUsbipMachine's vhci buses: its model
// (SimControllerModel: flash, identities, the switch to the bootloader, the
// record of what it was sent) with a USB/IP device for each identity, and
// where each is plugged in. When normal mode leaves the bus for its
// bootloader, the bootloader comes back on the same port. A machine has one
// and can take a second; each is its own in everything.

#include "simcontrollermodel.h"
#include "simusbipdevice.h"

#include <QString>
#include <QVector>

#include <array>
#include <memory>
#include <mutex>

class SimUsbipMachine;

// A port of a vhci bus; bus -1: none.
struct SimUsbipPlace
{
    int bus = -1;
    int port = 0;
};

class SimUsbipController : private SimControllerModel::Bus
{
public:
    using Identity = SimControllerModel::Identity;

    // Its requests go to log. Made, used and ended on the machine's thread;
    // the switch to the bootloader runs on the machine's bus thread.
    SimUsbipController(SimUsbipMachine &machine, std::shared_ptr<SimUsbLog> log);
    ~SimUsbipController() override;
    SimUsbipController(const SimUsbipController &) = delete;
    SimUsbipController &operator=(const SimUsbipController &) = delete;

    SimControllerModel &model() { return controller; }
    SimBootloaderModel &bootloader() { return controller.bootloader(); }
    std::shared_ptr<SimUsbLog> requests() const { return controller.usbLog(); }

    // Plugs the controller in as identity. False, with the machine's
    // problem() set, when the kernel refuses the attach.
    bool plugIn(Identity identity, int bus = 0, int port = 1);
    void unplug(Identity identity);
    bool isPlugged(Identity identity) const;
    // The kernel's name of the device ("1-1") while plugged in.
    QString deviceName(Identity identity) const;
    // Waits, at most timeoutMs, until the kernel has enumerated the device:
    // configured, its hidraw node there, udev done with it.
    bool waitForDevice(Identity identity, int timeoutMs);
    // Waits until the device is gone from sysfs.
    bool waitForRemoval(Identity identity, int timeoutMs);
    // /dev/hidrawN and /dev/bus/usb/BBB/DDD of a device that is there.
    QString hidrawNode(Identity identity) const;
    QString usbfsNode(Identity identity) const;
    // The input reports an identity sent on its interrupt endpoint.
    QVector<SimUsbipDevice::Delivery> inputDeliveries(Identity identity) const;
    // Times normal mode left for the bootloader.
    int modeSwitches() const { return controller.modeSwitches(); }

private:
    friend class SimUsbipMachine;

    using Place = SimUsbipPlace;

    bool isPresent(Identity identity) const override { return isPlugged(identity); }
    void leave(Identity identity) override;
    void comeBack(Identity identity) override;
    Place placeOf(Identity identity) const;

    SimUsbipMachine &machine;
    SimControllerModel controller;
    std::array<std::unique_ptr<SimUsbipDevice>, SimControllerModel::IdentityCount> devices;

    mutable std::mutex mutex;
    std::array<Place, SimControllerModel::IdentityCount> places;
    Place lastPlace;        // where the controller last left the bus
};

#endif // SIMUSBIPCONTROLLER_H
