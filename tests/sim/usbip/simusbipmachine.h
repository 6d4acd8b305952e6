// SPDX-License-Identifier: MIT
#ifndef SIMUSBIPMACHINE_H
#define SIMUSBIPMACHINE_H

// The simulated devices on the kernel's real USB stack, for a program that
// runs as root in a guest with vhci-hcd loaded: the controller
// (SimControllerModel) under any of its identities, alone or beside others,
// and a boot keyboard with its own strings, each on a port of a vhci bus
// (bus 0 is vhci_hcd.0's high-speed bus, bus 1 vhci_hcd.1's, ...). When
// normal mode leaves the bus for its bootloader, the bootloader comes back
// on the same port.
//
// Afterwards the models say what happened: the bootloader's flash and its
// feature exchanges (the wire), and every control request each device
// received, in one log (SimUsbRequest::node is the kernel's name of the
// device, "1-1").

#include "simcontrollermodel.h"
#include "simusbipdevice.h"
#include "simvhci.h"

#include <QString>
#include <QThread>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SimUsbipMachine : private SimControllerModel::Bus
{
public:
    using Identity = SimControllerModel::Identity;

    SimUsbipMachine();
    ~SimUsbipMachine() override;
    SimUsbipMachine(const SimUsbipMachine &) = delete;
    SimUsbipMachine &operator=(const SimUsbipMachine &) = delete;

    // False without vhci-hcd (or without the rights to attach); problem()
    // says why.
    bool isReady() const { return vhciLayout.isPresent(); }
    QString problem() const;
    const SimVhci &vhci() const { return vhciLayout; }

    SimControllerModel &controller() { return model; }
    SimBootloaderModel &bootloader() { return model.bootloader(); }
    SimUsbModel &keyboard() { return keyboardUsb; }
    std::shared_ptr<SimUsbLog> requests() const { return log; }

    // Plugs the controller in as identity. False, with problem() set, when
    // the kernel refuses the attach.
    bool plugIn(Identity identity, int bus = 0, int port = 1);
    void unplug(Identity identity);
    bool isPlugged(Identity identity) const;
    bool plugInKeyboard(int bus = 1, int port = 1);
    void unplugKeyboard();
    // Any other device, made and owned by the machine, its requests in the
    // machine's log (hid: the HID model behind its interface 0, if any). It
    // stays plugged in until the machine goes. Null, with problem() set,
    // when the attach fails.
    SimUsbModel *plugInDevice(const SimUsbDescription &description, std::unique_ptr<SimHidModel> hid, int bus,
                              int port);

    // The kernel's name of the device ("1-1") while plugged in.
    QString deviceName(Identity identity) const;
    QString keyboardName() const;

    // Waits, at most timeoutMs, until the kernel has enumerated the device:
    // configured, its hidraw node there, udev done with it. False on time-out.
    bool waitForDevice(Identity identity, int timeoutMs);
    bool waitForKeyboard(int timeoutMs);
    // The same for whatever sits on a port; hidraw: wait for its node too.
    bool waitForPort(int bus, int port, bool hidraw, int timeoutMs);
    // Waits until the device is gone from sysfs.
    bool waitForRemoval(Identity identity, int timeoutMs);
    // /dev/hidrawN and /dev/bus/usb/BBB/DDD of a device that is there.
    QString hidrawNode(Identity identity) const;
    QString usbfsNode(Identity identity) const;

    // The input reports an identity sent on its interrupt endpoint.
    QVector<SimUsbipDevice::Delivery> inputDeliveries(Identity identity) const
    {
        return devices[static_cast<int>(identity)]->inputDeliveries();
    }

    // Times normal mode left for the bootloader.
    int modeSwitches() const { return model.modeSwitches(); }

    // Waits for udev to finish its queue (bounded); false when it did not.
    static bool settleUdev(int timeoutMs);

private:
    struct Place
    {
        int bus = -1;
        int port = 0;
    };

    bool isPresent(Identity identity) const override { return isPlugged(identity); }
    void leave(Identity identity) override;
    void comeBack(Identity identity) override;

    bool attach(SimUsbipDevice &device, int bus, int port, Place &place);
    bool waitFor(const std::function<Place()> &where, bool hidraw, int timeoutMs);
    QString hidrawOf(const Place &place) const;

    const SimVhci vhciLayout;
    const std::shared_ptr<SimUsbLog> log;
    SimControllerModel model;
    SimUsbModel keyboardUsb;
    std::array<std::unique_ptr<SimUsbipDevice>, SimControllerModel::IdentityCount> devices;
    SimUsbipDevice keyboardDevice;
    struct Other
    {
        std::unique_ptr<SimHidModel> hid;
        std::unique_ptr<SimUsbModel> usb;
        std::unique_ptr<SimUsbipDevice> device;
    };
    std::vector<Other> others;
    QThread busThread;      // where the controller switches modes
    QObject busAnchor;      // lives on busThread

    mutable std::mutex mutex;
    std::array<Place, SimControllerModel::IdentityCount> places;
    Place keyboardPlace;
    Place lastPlace;        // where the controller last left the bus
    QString lastProblem;
};

#endif // SIMUSBIPMACHINE_H
