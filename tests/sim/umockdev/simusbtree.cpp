// SPDX-License-Identifier: MIT
#include "simusbtree.h"
#include "simtestbed.h"

#include <QFile>

// Every handler created here writes into this one log.
SimUsbTree::SimUsbTree(SimTestbed &testbed, std::shared_ptr<SimUsbLog> log)
    : testbed(testbed)
    , requestLog(std::move(log))
{
}

SimUsbTree::~SimUsbTree() = default;

QString SimUsbTree::watchHub(const QString &syspath, const SimUsbDescription &description)
{
    // Its handler records whatever reaches the hub.
    const QString node = testbed.usbfsNode(syspath);
    // Only the node's handler is made here; the sysfs hub comes from the caller's testbed call.
    handlers.push_back(std::make_unique<SimUsbDevice>(testbed, node, description, requestLog));
    // The node is remembered so that requests in the shared log can be told apart as requests to
    // hubs.
    hubs << node;
    return syspath;
}

QString SimUsbTree::addBus(int bus, int ports)
{
    return watchHub(testbed.addBus(bus, ports), SimUsbDescription::hub(ports, true));
}

QString SimUsbTree::addHub(const QString &parentHub, int port, int ports)
{
    const SimUsbDescription hub = SimUsbDescription::hub(ports);
    return watchHub(testbed.addUsbDevice(parentHub, port, hub), hub);
}

SimUsbDevice &SimUsbTree::addDevice(const QString &hub, int port, const SimUsbDescription &description)
{
    const QString device = testbed.addUsbDevice(hub, port, description);
    // The handler is held by unique_ptr, so the returned reference stays valid when the vector
    // grows.
    handlers.push_back(std::make_unique<SimUsbDevice>(testbed, testbed.usbfsNode(device), description, requestLog));
    return *handlers.back();
}

QString SimUsbTree::addUnopenableDevice(const QString &hub, int port, const SimUsbDescription &description)
{
    const QString device = testbed.addUsbDevice(hub, port, description);
    // sysfs still lists it, as for a device that vanished or that the user
    // may not open; without the node file the open fails.
    QFile::remove(testbed.rootDir() + testbed.usbfsNode(device));
    return device;
}

SimUsbDescription SimUsbTree::keyboard()
{
    return SimUsbDescription::keyboard();
}

SimUsbDescription SimUsbTree::vendorDevice(quint16 vendorId, quint16 productId)
{
    return SimUsbDescription::vendorDevice(vendorId, productId);
}
