// SPDX-License-Identifier: MIT
#ifndef SIMCONTROLLER_H
#define SIMCONTROLLER_H

// The controller under each of its USB identities, as hidapi and libusb see
// it: a HID device (SimHidDevice, SimBootloader for the bootloader) plugged
// into the simulated bus, with a usbfs handler (SimUsbDevice) on its USB
// device that serves the model string and the chip string.
//
//   0x2E2C:0x000A  normal mode: input reports without report ids, 11 data
//                  bytes, the last the firmware version (115 for 1.15)
//   0x24C6:0x581A  second identity
//   0x045E:0x02FF  third identity
//   0x2E2C:0x8008  bootloader
//
// Each identity can be plugged in alone or beside others. In normal mode
// the controller answers the chip string request, then leaves the bus and
// comes back on the same port as its bootloader after a short delay.
// Plugging in, unplugging and that mode switch run on the test's thread
// (the switch as soon as its event loop runs).

#include "simbootloader.h"
#include "simhiddevice.h"
#include "simusbdevice.h"
#include "simusbhid.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class SimTestbed;

class SimController
{
public:
    enum class Identity { NormalMode, Second, Third, Bootloader };
    static constexpr int IdentityCount = 4;

    struct UsbId
    {
        quint16 vendorId;
        quint16 productId;
    };
    static UsbId usbId(Identity identity);
    static const char *name(Identity identity);

    // String descriptor 2 in language 0: the model.
    static constexpr quint8 ModelStringIndex = 2;
    static constexpr quint16 ModelLanguage = 0;
    static QString modelName() { return QStringLiteral("RU1 Tandem Arc"); }
    // The vendor's chip string, 0xAC in language 0x6068.
    static constexpr quint8 ChipStringIndex = 0xAC;
    static constexpr quint16 ChipLanguage = 0x6068;
    static QString chipName() { return QStringLiteral("VO60V168"); }

    // Normal mode's input report: no report id, the version in the last of
    // its data bytes (the twelfth byte once a reader puts id 0x00 first).
    static constexpr int InputReportLength = 11;
    static QByteArray normalModeDescriptor();
    static QByteArray versionReport(quint8 version);

    // How long the controller stays away between normal mode and bootloader.
    static constexpr int DefaultReturnDelayMs = 300;

    explicit SimController(SimTestbed &testbed, std::shared_ptr<SimUsbLog> log = std::make_shared<SimUsbLog>());
    ~SimController();
    SimController(const SimController &) = delete;
    SimController &operator=(const SimController &) = delete;

    void plugIn(Identity identity, const QString &hubSyspath, int port);
    void unplug(Identity identity);
    bool isPlugged(Identity identity) const;

    SimHidDevice &hid(Identity identity);
    SimBootloader &bootloader() { return bootloaderDevice; }
    SimUsbHid &plug(Identity identity);
    // Null while unplugged.
    SimUsbDevice *usb(Identity identity);
    std::shared_ptr<SimUsbLog> usbLog() const { return log; }

    // Normal mode sends one input report carrying this version.
    void sendVersionReport(quint8 version);

    // What string 2 holds, raw, from now on (default: modelName()).
    void setModelDescriptor(const QByteArray &descriptor);
    // How every identity plugged in answers control transfers.
    void setUsbAnswer(SimUsbDevice::Answer answer);

    void setReturnDelay(int milliseconds) { returnDelayMs = milliseconds; }
    // Times normal mode has left the bus for the bootloader.
    int modeSwitches() const { return switches; }

private:
    struct Attachment
    {
        SimHidDevice *device = nullptr;
        std::unique_ptr<SimUsbHid> plug;
        std::unique_ptr<SimUsbDevice> usb;
        QString hub;
        int port = 0;
    };

    Attachment &entryOf(Identity identity) { return identities[static_cast<int>(identity)]; }
    const Attachment &entryOf(Identity identity) const { return identities[static_cast<int>(identity)]; }
    void serveStrings(SimUsbDevice &usb, Identity identity);
    void leaveNormalMode();

    SimTestbed &testbed;
    const std::shared_ptr<SimUsbLog> log;
    SimHidDevice normalDevice;
    SimHidDevice secondDevice;
    SimHidDevice thirdDevice;
    SimBootloader bootloaderDevice;
    std::array<Attachment, IdentityCount> identities;
    std::vector<std::unique_ptr<SimUsbDevice>> departed;   // unplugged, still answering ENODEV
    QByteArray modelDescriptor;
    SimUsbDevice::Answer usbAnswer = SimUsbDevice::Answer::Normal;
    int returnDelayMs = DefaultReturnDelayMs;
    int switches = 0;
    QObject context;    // lives on the test's thread; ends pending work with us
};

#endif // SIMCONTROLLER_H
