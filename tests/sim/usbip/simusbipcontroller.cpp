// SPDX-License-Identifier: MIT
#include "simusbipcontroller.h"
#include "simusbipmachine.h"

namespace {

// Identities convert straight to a slot in devices and places, both of which are sized
// IdentityCount.
int index(SimControllerModel::Identity identity)
{
    return static_cast<int>(identity);
}

} // namespace

SimUsbipController::SimUsbipController(SimUsbipMachine &machine, std::shared_ptr<SimUsbLog> log)
    : machine(machine)
    , controller(std::move(log))
{
    // Each identity gets its own USB/IP device over controller.usb(identity). setBus then lets the
    // model call leave, comeBack and isPresent on this controller.
    for (const Identity identity : SimControllerModel::Identities)
        devices[index(identity)] = std::make_unique<SimUsbipDevice>(controller.usb(identity));
    controller.setBus(this);
}

SimUsbipController::~SimUsbipController()
{
    // The model is cut off from this controller first, so no mode switch can call leave or
    // comeBack while the devices are being unplugged.
    controller.setBus(nullptr);
    for (auto &device : devices)
        device->unplug();
}

bool SimUsbipController::plugIn(Identity identity, int bus, int port)
{
    if (!machine.attach(*devices[index(identity)], bus, port))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    // The place is stored only after the kernel has taken the attach, so a failed plug-in leaves
    // the stored place as it was.
    places[index(identity)] = {bus, port};
    return true;
}

void SimUsbipController::unplug(Identity identity)
{
    devices[index(identity)]->unplug();
    std::lock_guard<std::mutex> lock(mutex);
    places[index(identity)] = Place();
}

bool SimUsbipController::isPlugged(Identity identity) const
{
    return devices[index(identity)]->isPlugged();
}

QString SimUsbipController::deviceName(Identity identity) const
{
    return isPlugged(identity) ? devices[index(identity)]->name() : QString();
}

SimUsbipController::Place SimUsbipController::placeOf(Identity identity) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return places[index(identity)];
}

void SimUsbipController::leave(Identity identity)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The place is kept before unplug resets it to bus -1, so that comeBack can put the next
        // identity, such as the bootloader, on the same port.
        lastPlace = places[index(identity)];
    }
    unplug(identity);
}

void SimUsbipController::comeBack(Identity identity)
{
    Place place;
    {
        std::lock_guard<std::mutex> lock(mutex);
        place = lastPlace;
    }
    // Bus -1 means no leave has been recorded yet, and then nothing is plugged in.
    if (place.bus >= 0)
        plugIn(identity, place.bus, place.port);
}

bool SimUsbipController::waitForDevice(Identity identity, int timeoutMs)
{
    return machine.waitFor([this, identity] { return placeOf(identity); }, true, timeoutMs);
}

bool SimUsbipController::waitForRemoval(Identity identity, int timeoutMs)
{
    Place place;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // After leave or unplug, this identity's place is bus -1, so lastPlace is watched instead.
        place = places[index(identity)].bus >= 0 ? places[index(identity)] : lastPlace;
    }
    return machine.waitForRemoval(place, timeoutMs);
}

QString SimUsbipController::hidrawNode(Identity identity) const
{
    return machine.hidrawOf(placeOf(identity));
}

QString SimUsbipController::usbfsNode(Identity identity) const
{
    return machine.usbfsOf(placeOf(identity));
}

QVector<SimUsbipDevice::Delivery> SimUsbipController::inputDeliveries(Identity identity) const
{
    return devices[index(identity)]->inputDeliveries();
}
