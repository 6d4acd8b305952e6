// SPDX-License-Identifier: MIT
#include "controllertransfer.h"
#include "detectionstate.h"
#include "hidaccess.h"
#include "hidlayer.h"
#include "modelcandidate.h"
#include "usbidentities.h"
#include "usbrequests.h"
#include "versionreport.h"

#include <QDebug>
#include <QString>
#include <libusb.h>

#include <algorithm>

namespace {

constexpr int OpenedDevice = 1;
constexpr int NoDeviceOpened = -1;
constexpr int ProbedInterface = 0;

hid_device *openIdentity(UsbIdentity identity)
{
    return hid_open(identity.vendorId, identity.productId, nullptr);
}

} // namespace

ControllerTransfer::ControllerTransfer(QObject *parent)
    : QObject(parent)
    , usbHandle(nullptr)
    , pollHandle(nullptr)
    , presenceHandle(nullptr)
    , identityConfirmed(false)
{
}

bool ControllerTransfer::pollController()
{
    // Its outcome only lands in identityConfirmed; the poll does not use it.
    probeIdentity();
    refused = false;

    for (const UsbIdentity identity : ControllerIdentity::PollOrder) {
        pollHandle = openIdentity(identity);
        if (!pollHandle)
            continue;
        controllerFound = true;
        // The bootloader tells no version but leaves the last one shown.
        if (identity == ControllerIdentity::NormalMode)
            readVersion();
        else if (identity != ControllerIdentity::BootloaderMode)
            versionKnown = false;
        hid_close(pollHandle);
        pollHandle = nullptr;
        return true;
    }

    controllerFound = false;
    // Only now: the check opens nodes, and it is not needed while one opens.
    refused = hidAccessRefused(ControllerIdentity::PollOrder);
    return false;
}

void ControllerTransfer::readVersion()
{
    unsigned char report[VersionReport::BufferSize] = {};
    uint32_t received = 0;
    // A read that fails, times out or stops short has no version byte: an
    // all-zero buffer must not be shown as version "0.".
    std::optional<int> version;
    if (hid_ReadFile(pollHandle, report, VersionReport::Length, &received) == 1)
        version = versionByte(report, std::min<std::size_t>(received, sizeof report));
    if (!version) {
        versionKnown = false;
        return;
    }

    firmwareVersion = versionText(*version);
    qDebug() << *version;
    versionKnown = true;
}

bool ControllerTransfer::findController()
{
    for (const UsbIdentity identity : ControllerIdentity::PresenceOrder) {
        presenceHandle = openIdentity(identity);
        if (!presenceHandle)
            continue;
        hid_close(presenceHandle);
        presenceHandle = nullptr;
        return true;
    }
    return false;
}

int ControllerTransfer::openUsbDevice()
{
    const int result = libusb_init(nullptr);
    if (result < 0) {
        qDebug() << "libusb_init";
        return result;
    }
    for (const UsbIdentity identity : ControllerIdentity::ProbeOrder) {
        usbHandle = libusb_open_device_with_vid_pid(nullptr, identity.vendorId, identity.productId);
        if (usbHandle)
            return OpenedDevice;
    }
    return NoDeviceOpened;
}

void ControllerTransfer::probeIdentity()
{
    const int opened = openUsbDevice();
    if (!usbHandle) {
        // -1 doubles as LIBUSB_ERROR_IO; should initialisation ever fail that
        // way, releasing the default context that was never set up is a no-op.
        if (opened == NoDeviceOpened)
            libusb_exit(nullptr);
        return;
    }

    // Some systems refuse the claim; the descriptor request works without it.
    libusb_claim_interface(usbHandle, ProbedInterface);

    unsigned char response[ControllerModel::ResponseBufferSize] = {};
    const Usb::ControlRequest &request = ControllerModel::Request;
    const int result = libusb_control_transfer(usbHandle, request.requestType, request.request,
                                               request.value, request.index, response,
                                               request.length, request.timeoutMs);
    qDebug() << result;

    // Only the low byte of each UTF-16 unit counts; a string that ends early
    // leaves zero bytes, which never match.
    const QString candidate = modelCandidate(response, sizeof response);
    qDebug().noquote() << candidate;

    identityConfirmed = candidate == tr(ControllerModel::Name);

    libusb_close(usbHandle);
    usbHandle = nullptr;
    libusb_exit(nullptr);
}
