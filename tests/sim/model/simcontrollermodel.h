// SPDX-License-Identifier: MIT
#ifndef SIMCONTROLLERMODEL_H
#define SIMCONTROLLERMODEL_H

// The controller itself, under each of its USB identities, whatever bus it
// is reached through:
//
//   0x2E2C:0x000A  normal mode: input reports without report ids, 11 data
//                  bytes, the last the firmware version (115 for 1.15)
//   0x24C6:0x581A  second identity
//   0x045E:0x02FF  third identity
//   0x2E2C:0x8008  bootloader (SimBootloaderModel)
//
// Each identity has its HID model and its USB model (descriptors, strings:
// the model string 2 in language 0, and in the identities other than the
// bootloader the chip string 0xAC in language 0x6068). In normal mode the
// controller answers the chip string request, then leaves the bus and comes
// back on the same port as its bootloader after a short delay: the bus the
// transport provides does the leaving and coming back. That switch runs on
// the thread that made the model, once its event loop runs.

#include "simbootloadermodel.h"
#include "simhidmodel.h"
#include "simusbmodel.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

class SimControllerModel
{
public:
    enum class Identity { NormalMode, Second, Third, Bootloader };
    static constexpr int IdentityCount = 4;
    static constexpr std::array<Identity, IdentityCount> Identities{
        Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader};

    struct UsbId
    {
        quint16 vendorId;
        quint16 productId;
    };
    static UsbId usbId(Identity identity);
    static const char *name(Identity identity);
    static SimUsbDescription usbDescription(Identity identity, int hidInterfaces = 1);

    static QString manufacturer() { return QStringLiteral("Velmar"); }
    // String descriptor 2 in language 0: the model.
    static constexpr quint8 ModelStringIndex = 2;
    static constexpr quint16 ModelLanguage = 0;
    static QString modelName() { return QStringLiteral("RU1 Tandem Arc"); }
    // The vendor's chip string, 0xAC in language 0x6068.
    static constexpr quint8 ChipStringIndex = 0xAC;
    static constexpr quint16 ChipLanguage = 0x6068;
    static QString chipName() { return QStringLiteral("VO60V168"); }

    // Normal mode's input report: no report id, the version in the last of
    // its data bytes (the twelfth byte once a reader puts id 0x00 first),
    // sent on the interrupt endpoint every 8 ms.
    static constexpr int InputReportLength = 11;
    static constexpr int InputIntervalMs = 8;
    static QByteArray normalModeDescriptor();
    // Normal mode's second HID interface, when it has one.
    static QByteArray secondInterfaceDescriptor();
    static QByteArray versionReport(quint8 version);

    // How long the controller stays away between normal mode and bootloader.
    static constexpr int DefaultReturnDelayMs = 300;

    // How the controller's port changes; the transport's business.
    class Bus
    {
    public:
        virtual ~Bus() = default;
        virtual bool isPresent(Identity identity) const = 0;
        virtual void leave(Identity identity) = 0;
        // Comes back as identity on the port the controller last left.
        virtual void comeBack(Identity identity) = 0;
    };

    explicit SimControllerModel(std::shared_ptr<SimUsbLog> log = std::make_shared<SimUsbLog>(),
                                int hidInterfaces = 1);
    ~SimControllerModel();
    SimControllerModel(const SimControllerModel &) = delete;
    SimControllerModel &operator=(const SimControllerModel &) = delete;

    void setBus(Bus *bus);
    // Where the switch to the bootloader runs (an event loop's thread);
    // called on the thread it runs on now.
    void moveToThread(QThread *thread) { context.moveToThread(thread); }

    SimHidModel &hid(Identity identity);
    // Normal mode's second HID interface; null when it has only one.
    SimHidModel *secondInterface() { return secondInterfaceHid.get(); }
    SimBootloaderModel &bootloader() { return bootloaderHid; }
    SimUsbModel &usb(Identity identity);
    std::shared_ptr<SimUsbLog> usbLog() const { return log; }

    // Normal mode sends one input report carrying this version.
    void sendVersionReport(quint8 version);
    // The identities other than the bootloader report this version on
    // every poll of their interrupt endpoint.
    void setFirmwareVersion(quint8 version);

    // What string 2 holds, raw, from now on (default: modelName()).
    void setModelDescriptor(const QByteArray &descriptor);
    // How every identity answers control transfers.
    void setUsbAnswer(SimUsbModel::Answer answer);

    void setReturnDelay(int milliseconds) { returnDelayMs = milliseconds; }
    // Times normal mode has left the bus for the bootloader.
    int modeSwitches() const { return switches; }

private:
    void leaveNormalMode();

    const std::shared_ptr<SimUsbLog> log;
    SimHidModel normalHid;
    SimHidModel secondHid;
    SimHidModel thirdHid;
    SimBootloaderModel bootloaderHid;
    std::unique_ptr<SimHidModel> secondInterfaceHid;
    std::array<std::unique_ptr<SimUsbModel>, IdentityCount> usbModels;
    Bus *bus = nullptr;
    int returnDelayMs = DefaultReturnDelayMs;
    int switches = 0;
    QObject context;    // lives on the model's thread; ends pending work with it
};

#endif // SIMCONTROLLERMODEL_H
