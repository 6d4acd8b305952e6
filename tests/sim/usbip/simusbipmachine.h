// SPDX-License-Identifier: MIT
#ifndef SIMUSBIPMACHINE_H
#define SIMUSBIPMACHINE_H

// The simulated devices on the kernel's real USB stack, for a program that
// runs as root in a guest with vhci-hcd loaded: the controller
// (SimUsbipController) under any of its identities, alone or beside others,
// a second controller of the same kind if asked for, and a boot keyboard
// with its own strings, each on a port of a vhci bus (bus 0 is vhci_hcd.0's
// high-speed bus, bus 1 vhci_hcd.1's, ...). When normal mode leaves the bus
// for its bootloader, the bootloader comes back on the same port.
//
// Afterwards the models say what happened: the bootloader's flash and its
// feature exchanges (the wire), and every control request each device
// received, in one log (SimUsbRequest::node is the kernel's name of the
// device, "1-1"); the second controller keeps a log of its own.

#include "simcontrollermodel.h"
#include "simusbipcontroller.h"
#include "simusbipdevice.h"
#include "simvhci.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SimUsbipMachine
{
public:
    using Identity = SimControllerModel::Identity;

    SimUsbipMachine();
    ~SimUsbipMachine();
    SimUsbipMachine(const SimUsbipMachine &) = delete;
    SimUsbipMachine &operator=(const SimUsbipMachine &) = delete;

    // False without vhci-hcd (or without the rights to attach); problem()
    // says why.
    bool isReady() const { return vhciLayout.isPresent(); }
    QString problem() const;
    const SimVhci &vhci() const { return vhciLayout; }

    // The controller; its requests are in requests().
    SimUsbipController &firstController() { return *first; }
    // A second controller of the same kind, its own in everything (flash,
    // identities, switch, log); made on first use, plugged in by the caller.
    SimUsbipController &secondController();

    SimControllerModel &controller() { return first->model(); }
    SimBootloaderModel &bootloader() { return first->bootloader(); }
    SimUsbModel &keyboard() { return keyboardUsb; }
    std::shared_ptr<SimUsbLog> requests() const { return log; }

    // The first controller (SimUsbipController has the details).
    bool plugIn(Identity identity, int bus = 0, int port = 1) { return first->plugIn(identity, bus, port); }
    void unplug(Identity identity) { first->unplug(identity); }
    bool isPlugged(Identity identity) const { return first->isPlugged(identity); }
    QString deviceName(Identity identity) const { return first->deviceName(identity); }
    bool waitForDevice(Identity identity, int timeoutMs) { return first->waitForDevice(identity, timeoutMs); }
    bool waitForRemoval(Identity identity, int timeoutMs) { return first->waitForRemoval(identity, timeoutMs); }
    QString hidrawNode(Identity identity) const { return first->hidrawNode(identity); }
    QString usbfsNode(Identity identity) const { return first->usbfsNode(identity); }
    QVector<SimUsbipDevice::Delivery> inputDeliveries(Identity identity) const
    {
        return first->inputDeliveries(identity);
    }
    int modeSwitches() const { return first->modeSwitches(); }

    bool plugInKeyboard(int bus = 1, int port = 1);
    void unplugKeyboard();
    // Any other device, made and owned by the machine, its requests in the
    // machine's log (hid: the HID model behind its interface 0, if any). It
    // stays plugged in until the machine goes. Null, with problem() set,
    // when the attach fails.
    SimUsbModel *plugInDevice(const SimUsbDescription &description, std::unique_ptr<SimHidModel> hid, int bus,
                              int port);

    QString keyboardName() const;
    bool waitForKeyboard(int timeoutMs);
    // Waits, at most timeoutMs, until the kernel has enumerated whatever
    // sits on a port: configured, udev done with it; hidraw: its hidraw
    // node there too.
    bool waitForPort(int bus, int port, bool hidraw, int timeoutMs);

    // Waits for udev to finish its queue (bounded); false when it did not.
    static bool settleUdev(int timeoutMs);

private:
    friend class SimUsbipController;
    using Place = SimUsbipPlace;

    std::unique_ptr<SimUsbipController> makeController(std::shared_ptr<SimUsbLog> controllerLog);
    // Plugs a device into a port once the port's last one has left sysfs.
    bool attach(SimUsbipDevice &device, int bus, int port);
    bool waitFor(const std::function<Place()> &where, bool hidraw, int timeoutMs);
    bool waitForRemoval(const Place &place, int timeoutMs);
    QString hidrawOf(const Place &place) const;
    QString usbfsOf(const Place &place) const;

    const SimVhci vhciLayout;
    const std::shared_ptr<SimUsbLog> log;
    QThread busThread;      // where the controllers switch modes
    QObject busAnchor;      // lives on busThread
    std::unique_ptr<SimUsbipController> first;
    std::unique_ptr<SimUsbipController> second;
    SimUsbModel keyboardUsb;
    SimUsbipDevice keyboardDevice;
    struct Other
    {
        std::unique_ptr<SimHidModel> hid;
        std::unique_ptr<SimUsbModel> usb;
        std::unique_ptr<SimUsbipDevice> device;
    };
    std::vector<Other> others;

    mutable std::mutex mutex;
    Place keyboardPlace;
    QString lastProblem;
};

#endif // SIMUSBIPMACHINE_H
