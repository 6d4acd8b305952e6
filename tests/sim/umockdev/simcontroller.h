// SPDX-License-Identifier: MIT
#ifndef SIMCONTROLLER_H
#define SIMCONTROLLER_H

// The controller (SimControllerModel: its identities, what each answers,
// the switch from normal mode to the bootloader) plugged into the umockdev
// bus: under each identity a HID device with its hidraw node (SimHidDevice,
// SimBootloader for the bootloader) and a usbfs handler on its USB device
// (SimUsbDevice).
//
// Each identity can be plugged in alone or beside others. Plugging in,
// unplugging and the mode switch run on the test's thread (the switch as
// soon as its event loop runs).

#include "simbootloader.h"
#include "simcontrollermodel.h"
#include "simhiddevice.h"
#include "simusbdevice.h"
#include "simusbhid.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

class SimTestbed;

class SimController : private SimControllerModel::Bus
{
public:
    using Identity = SimControllerModel::Identity;
    using UsbId = SimControllerModel::UsbId;
    static constexpr int IdentityCount = SimControllerModel::IdentityCount;
    static UsbId usbId(Identity identity) { return SimControllerModel::usbId(identity); }
    static const char *name(Identity identity) { return SimControllerModel::name(identity); }

    static constexpr quint8 ModelStringIndex = SimControllerModel::ModelStringIndex;
    static constexpr quint16 ModelLanguage = SimControllerModel::ModelLanguage;
    static QString modelName() { return SimControllerModel::modelName(); }
    static constexpr quint8 ChipStringIndex = SimControllerModel::ChipStringIndex;
    static constexpr quint16 ChipLanguage = SimControllerModel::ChipLanguage;
    static QString chipName() { return SimControllerModel::chipName(); }

    static constexpr int InputReportLength = SimControllerModel::InputReportLength;
    static QByteArray normalModeDescriptor() { return SimControllerModel::normalModeDescriptor(); }
    static QByteArray versionReport(quint8 version) { return SimControllerModel::versionReport(version); }
    static constexpr int DefaultReturnDelayMs = SimControllerModel::DefaultReturnDelayMs;

    // hidInterfaces: 2 gives normal mode a second HID interface
    // (SimControllerModel).
    explicit SimController(SimTestbed &testbed, std::shared_ptr<SimUsbLog> log = std::make_shared<SimUsbLog>(),
                           int hidInterfaces = 1);
    ~SimController() override;
    SimController(const SimController &) = delete;
    SimController &operator=(const SimController &) = delete;

    void plugIn(Identity identity, const QString &hubSyspath, int port);
    void unplug(Identity identity);
    bool isPlugged(Identity identity) const;

    SimControllerModel &model() { return controller; }
    SimHidDevice &hid(Identity identity);
    SimBootloader &bootloader() { return bootloaderDevice; }
    // Normal mode's second HID interface; null when it has only one.
    SimHidDevice *secondInterface() { return secondInterfaceDevice.get(); }
    SimUsbHid &plug(Identity identity);
    // Null while unplugged.
    SimUsbDevice *usb(Identity identity);
    std::shared_ptr<SimUsbLog> usbLog() const { return controller.usbLog(); }

    void sendVersionReport(quint8 version) { controller.sendVersionReport(version); }
    void setModelDescriptor(const QByteArray &descriptor) { controller.setModelDescriptor(descriptor); }
    void setUsbAnswer(SimUsbDevice::Answer answer) { controller.setUsbAnswer(answer); }
    void setReturnDelay(int milliseconds) { controller.setReturnDelay(milliseconds); }
    int modeSwitches() const { return controller.modeSwitches(); }

private:
    struct Attachment
    {
        SimHidDevice *device = nullptr;
        std::unique_ptr<SimUsbHid> plug;
        std::unique_ptr<SimUsbDevice> usb;
        QString hub;
        int port = 0;
    };

    // The bus as the model sees it.
    bool isPresent(Identity identity) const override { return isPlugged(identity); }
    void leave(Identity identity) override;
    void comeBack(Identity identity) override;

    Attachment &entryOf(Identity identity) { return identities[static_cast<int>(identity)]; }
    const Attachment &entryOf(Identity identity) const { return identities[static_cast<int>(identity)]; }

    SimTestbed &testbed;
    SimControllerModel controller;
    SimHidDevice normalDevice;
    SimHidDevice secondDevice;
    SimHidDevice thirdDevice;
    SimBootloader bootloaderDevice;
    std::unique_ptr<SimHidDevice> secondInterfaceDevice;
    std::array<Attachment, IdentityCount> identities;
    std::vector<std::unique_ptr<SimUsbDevice>> departed;   // unplugged, still answering ENODEV
    QString lastHub;    // where the controller last left the bus
    int lastPort = 0;
};

#endif // SIMCONTROLLER_H
