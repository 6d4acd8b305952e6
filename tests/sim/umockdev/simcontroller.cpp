// SPDX-License-Identifier: MIT
#include "simcontroller.h"
#include "simtestbed.h"

#include <QTimer>

namespace {

const char Manufacturer[] = "Velmar";

} // namespace

SimController::UsbId SimController::usbId(Identity identity)
{
    switch (identity) {
    case Identity::NormalMode:
        return {0x2E2C, 0x000A};
    case Identity::Second:
        return {0x24C6, 0x581A};
    case Identity::Third:
        return {0x045E, 0x02FF};
    case Identity::Bootloader:
        break;
    }
    return {SimBootloader::VendorId, SimBootloader::ProductId};
}

const char *SimController::name(Identity identity)
{
    switch (identity) {
    case Identity::NormalMode:
        return "normal mode";
    case Identity::Second:
        return "second identity";
    case Identity::Third:
        return "third identity";
    case Identity::Bootloader:
        break;
    }
    return "bootloader";
}

QByteArray SimController::normalModeDescriptor()
{
    // Vendor page, one input report of 11 bytes, no report id.
    return QByteArray::fromHex("0600ff0901a101150026ff007508950b09018102c0");
}

QByteArray SimController::versionReport(quint8 version)
{
    QByteArray report(InputReportLength, '\0');
    report[InputReportLength - 1] = char(version);
    return report;
}

SimController::SimController(SimTestbed &testbed, std::shared_ptr<SimUsbLog> log)
    : testbed(testbed)
    , log(std::move(log))
    , normalDevice(normalModeDescriptor())
    , secondDevice(normalModeDescriptor())
    , thirdDevice(normalModeDescriptor())
    , modelDescriptor(SimUsbDevice::stringDescriptor(modelName()))
{
    entryOf(Identity::NormalMode).device = &normalDevice;
    entryOf(Identity::Second).device = &secondDevice;
    entryOf(Identity::Third).device = &thirdDevice;
    entryOf(Identity::Bootloader).device = &bootloaderDevice;
    for (const Identity identity : {Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader}) {
        Attachment &entry = entryOf(identity);
        const SimUsbDescription description = identity == Identity::Bootloader
            ? SimBootloader::usbDescription()
            : SimUsbDescription::hidDevice(usbId(identity).vendorId, usbId(identity).productId,
                                    QString::fromLatin1(Manufacturer), modelName(), QString(),
                                    entry.device->reportDescriptor());
        entry.plug = std::make_unique<SimUsbHid>(testbed, *entry.device, description);
    }
}

SimController::~SimController()
{
    for (const Identity identity : {Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader})
        unplug(identity);
}

void SimController::plugIn(Identity identity, const QString &hubSyspath, int port)
{
    Attachment &entry = entryOf(identity);
    unplug(identity);
    entry.plug->plugIn(hubSyspath, port);
    entry.hub = hubSyspath;
    entry.port = port;
    entry.usb = std::make_unique<SimUsbDevice>(testbed, entry.plug->usbfsNode(), log);
    serveStrings(*entry.usb, identity);
}

void SimController::serveStrings(SimUsbDevice &usb, Identity identity)
{
    usb.setAnswer(usbAnswer);
    usb.setStringDescriptor(ModelStringIndex, ModelLanguage, modelDescriptor);
    if (identity == Identity::Bootloader)
        return;
    usb.setString(ChipStringIndex, ChipLanguage, chipName());
    if (identity != Identity::NormalMode)
        return;
    usb.setRequestHook([this](const SimUsbRequest &request) {
        if (!request.isStringRequest(ChipStringIndex, ChipLanguage))
            return;
        // On umockdev's thread: the bus changes on the test's thread.
        QMetaObject::invokeMethod(&context, [this] { leaveNormalMode(); }, Qt::QueuedConnection);
    });
}

void SimController::leaveNormalMode()
{
    Attachment &normal = entryOf(Identity::NormalMode);
    if (!normal.plug->isPlugged())
        return;
    const QString hub = normal.hub;
    const int port = normal.port;
    unplug(Identity::NormalMode);
    ++switches;
    QTimer::singleShot(returnDelayMs, &context, [this, hub, port] {
        if (testbed.contains(hub))
            plugIn(Identity::Bootloader, hub, port);
    });
}

void SimController::unplug(Identity identity)
{
    Attachment &entry = entryOf(identity);
    if (entry.usb) {
        // Its node numbers are never reused, so the handler can stay to
        // tell late callers the device is gone.
        entry.usb->pullOut();
        departed.push_back(std::move(entry.usb));
    }
    entry.plug->unplug();
}

bool SimController::isPlugged(Identity identity) const
{
    return entryOf(identity).plug->isPlugged();
}

SimHidDevice &SimController::hid(Identity identity)
{
    return *entryOf(identity).device;
}

SimUsbHid &SimController::plug(Identity identity)
{
    return *entryOf(identity).plug;
}

SimUsbDevice *SimController::usb(Identity identity)
{
    return entryOf(identity).usb.get();
}

void SimController::sendVersionReport(quint8 version)
{
    normalDevice.sendInputReport(versionReport(version));
}

void SimController::setModelDescriptor(const QByteArray &descriptor)
{
    modelDescriptor = descriptor;
    for (Attachment &entry : identities) {
        if (entry.usb)
            entry.usb->setStringDescriptor(ModelStringIndex, ModelLanguage, descriptor);
    }
}

void SimController::setUsbAnswer(SimUsbDevice::Answer answer)
{
    usbAnswer = answer;
    for (Attachment &entry : identities) {
        if (entry.usb)
            entry.usb->setAnswer(answer);
    }
}
