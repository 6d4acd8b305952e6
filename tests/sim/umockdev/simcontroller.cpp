// SPDX-License-Identifier: MIT
#include "simcontroller.h"
#include "simtestbed.h"

// controller is declared before the four devices, so it exists when they bind to its models; each
// identity's plug is then built from its device and that identity's USB description.
SimController::SimController(SimTestbed &testbed, std::shared_ptr<SimUsbLog> log, int hidInterfaces)
    : testbed(testbed)
    , controller(std::move(log), hidInterfaces)
    , normalDevice(controller.hid(Identity::NormalMode))
    , secondDevice(controller.hid(Identity::Second))
    , thirdDevice(controller.hid(Identity::Third))
    , bootloaderDevice(controller.bootloader())
{
    // entryOf() indexes identities by the Identity's integer value, so every Identity used must
    // lie below IdentityCount.
    entryOf(Identity::NormalMode).device = &normalDevice;
    entryOf(Identity::Second).device = &secondDevice;
    entryOf(Identity::Third).device = &thirdDevice;
    entryOf(Identity::Bootloader).device = &bootloaderDevice;
    for (const Identity identity : SimControllerModel::Identities) {
        Attachment &entry = entryOf(identity);
        entry.plug = std::make_unique<SimUsbHid>(testbed, *entry.device, controller.usb(identity).description());
    }
    // Only a model with a second HID interface (hidInterfaces 2) gives normal mode's plug a device
    // on interface 1.
    if (SimHidModel *second = controller.secondInterface()) {
        secondInterfaceDevice = std::make_unique<SimHidDevice>(*second);
        entryOf(Identity::NormalMode).plug->addInterface(1, *secondInterfaceDevice);
    }
    // Registered last, so the model can call isPresent(), leave() and comeBack() only once every
    // plug exists.
    controller.setBus(this);
}

SimController::~SimController()
{
    // Cleared before unplugging, so the model no longer calls back into a controller being torn
    // down.
    controller.setBus(nullptr);
    for (const Identity identity : SimControllerModel::Identities)
        unplug(identity);
}

void SimController::plugIn(Identity identity, const QString &hubSyspath, int port)
{
    Attachment &entry = entryOf(identity);
    // Unplugging first lets plugIn() be called on an identity already plugged in: its old usbfs
    // handler is retired to departed.
    unplug(identity);
    entry.plug->plugIn(hubSyspath, port);
    entry.hub = hubSyspath;
    entry.port = port;
    // Made after the plug, since the handler needs the usbfs node that plugIn() just created.
    entry.usb = std::make_unique<SimUsbDevice>(testbed, entry.plug->usbfsNode(), controller.usb(identity));
}

void SimController::leave(Identity identity)
{
    // Remembered for comeBack(), which plugs the identity it is given back in at this same hub and
    // port.
    lastHub = entryOf(identity).hub;
    lastPort = entryOf(identity).port;
    unplug(identity);
}

void SimController::comeBack(Identity identity)
{
    // Skipped when nothing has left yet, or when the hub is no longer in the testbed.
    if (!lastHub.isEmpty() && testbed.contains(lastHub))
        plugIn(identity, lastHub, lastPort);
}

void SimController::unplug(Identity identity)
{
    Attachment &entry = entryOf(identity);
    if (entry.usb) {
        // Its node numbers are never reused, so the handler can stay to
        // tell late callers the device is gone.
        entry.usb->pullOut();
        // Kept until this controller is destroyed; entry.usb is now null, so usb(identity) returns
        // null.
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
