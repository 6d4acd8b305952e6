// SPDX-License-Identifier: MIT
#include "simcontrollermodel.h"

#include <QTimer>

// Bootloader leaves the switch by its break and reaches the return below, which takes the
// bootloader model's own ids; any value outside the four cases lands there too.
SimControllerModel::UsbId SimControllerModel::usbId(Identity identity)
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
    return {SimBootloaderModel::VendorId, SimBootloaderModel::ProductId};
}

const char *SimControllerModel::name(Identity identity)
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

// The bootloader returns its own description and ignores hidInterfaces. The other identities get
// one HID interface carrying the normal-mode descriptor, polled every InputIntervalMs (8 ms).
SimUsbDescription SimControllerModel::usbDescription(Identity identity, int hidInterfaces)
{
    if (identity == Identity::Bootloader)
        return SimBootloaderModel::usbDescription();
    SimUsbDescription description = SimUsbDescription::hidDevice(usbId(identity).vendorId, usbId(identity).productId,
                                                                 manufacturer(), modelName(), QString(),
                                                                 normalModeDescriptor());
    description.interfaces[0].intervalMs = InputIntervalMs;
    // Only normal mode gets an extra interface, and only one: with hidInterfaces 3 it still has
    // two. The extra one copies the first interface but uses endpoint 0x82 and the second
    // descriptor.
    if (identity == Identity::NormalMode && hidInterfaces > 1) {
        SimUsbInterfaceDescription second = description.interfaces[0];
        second.endpoints = {0x82};
        second.reportDescriptor = secondInterfaceDescriptor();
        description.interfaces << second;
    }
    return description;
}

QByteArray SimControllerModel::normalModeDescriptor()
{
    // Vendor page, one input report of 11 bytes, no report id.
    return QByteArray::fromHex("0600ff0901a101150026ff007508950b09018102c0");
}

QByteArray SimControllerModel::secondInterfaceDescriptor()
{
    // Vendor page 0xFF01, one feature report of 32 bytes, no report id.
    return QByteArray::fromHex("0601ff0901a101150026ff0075089520b102c0");
}

// Eleven zero bytes with the version in the last one: version 115 gives ten zeros, then 115.
QByteArray SimControllerModel::versionReport(quint8 version)
{
    QByteArray report(InputReportLength, '\0');
    report[InputReportLength - 1] = char(version);
    return report;
}

// Second and third identity reuse the normal-mode descriptor. Each identity's USB model is bound
// to its own HID model and shares the one log.
SimControllerModel::SimControllerModel(std::shared_ptr<SimUsbLog> log, int hidInterfaces)
    : log(std::move(log))
    , normalHid(normalModeDescriptor())
    , secondHid(normalModeDescriptor())
    , thirdHid(normalModeDescriptor())
{
    if (hidInterfaces > 1)
        secondInterfaceHid = std::make_unique<SimHidModel>(secondInterfaceDescriptor());
    const QByteArray model = SimUsbModel::stringDescriptor(modelName());
    for (const Identity identity : Identities) {
        auto usb = std::make_unique<SimUsbModel>(usbDescription(identity, hidInterfaces), &hid(identity), this->log);
        usb->setStringDescriptor(ModelStringIndex, ModelLanguage, model);
        // The bootloader has no chip string; asking it for one cannot trigger a switch.
        if (identity != Identity::Bootloader)
            usb->setString(ChipStringIndex, ChipLanguage, chipName());
        usbModels[static_cast<int>(identity)] = std::move(usb);
    }
    // The hook fires on the transport's thread. Queuing onto context moves leaveNormalMode to
    // context's thread, and posted calls are dropped when context is destroyed with the model.
    usb(Identity::NormalMode).setRequestHook([this](const SimUsbRequest &request) {
        if (!request.isStringRequest(ChipStringIndex, ChipLanguage))
            return;
        // On the transport's thread: the bus changes on the model's.
        QMetaObject::invokeMethod(&context, [this] { leaveNormalMode(); }, Qt::QueuedConnection);
    });
}

SimControllerModel::~SimControllerModel()
{
    // The hook must not queue work on a model that is going.
    usb(Identity::NormalMode).setRequestHook(nullptr);
}

// The bus is not owned. Setting null between leaving and the timer firing cancels the return,
// because the timer checks bus again.
void SimControllerModel::setBus(Bus *newBus)
{
    bus = newBus;
}

SimHidModel &SimControllerModel::hid(Identity identity)
{
    switch (identity) {
    case Identity::NormalMode:
        return normalHid;
    case Identity::Second:
        return secondHid;
    case Identity::Third:
        return thirdHid;
    case Identity::Bootloader:
        break;
    }
    return bootloaderHid;
}

SimUsbModel &SimControllerModel::usb(Identity identity)
{
    return *usbModels[static_cast<int>(identity)];
}

void SimControllerModel::leaveNormalMode()
{
    // A second chip request while normal mode is already away does nothing, so switches counts
    // each departure once.
    if (!bus || !bus->isPresent(Identity::NormalMode))
        return;
    bus->leave(Identity::NormalMode);
    ++switches;
    // The return is bound to context, so it dies with the model. It waits returnDelayMs, 300 ms
    // unless setReturnDelay changed it.
    QTimer::singleShot(returnDelayMs, &context, [this] {
        if (bus)
            bus->comeBack(Identity::Bootloader);
    });
}

void SimControllerModel::sendVersionReport(quint8 version)
{
    normalHid.sendInputReport(versionReport(version));
}

void SimControllerModel::setFirmwareVersion(quint8 version)
{
    // Unlike sendVersionReport, this covers all three non-bootloader identities; the bootloader
    // keeps no version.
    for (SimHidModel *model : {&normalHid, &secondHid, &thirdHid})
        model->setSteadyInputReport(versionReport(version));
}

// Applies to all four identities, the bootloader included, replacing the modelName() string the
// constructor set.
void SimControllerModel::setModelDescriptor(const QByteArray &descriptor)
{
    for (const Identity identity : Identities)
        usb(identity).setStringDescriptor(ModelStringIndex, ModelLanguage, descriptor);
}

void SimControllerModel::setUsbAnswer(SimUsbModel::Answer answer)
{
    for (const Identity identity : Identities)
        usb(identity).setAnswer(answer);
}
