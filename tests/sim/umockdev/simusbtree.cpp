// SPDX-License-Identifier: MIT
#include "simusbtree.h"
#include "simtestbed.h"

#include <QFile>

SimUsbTree::SimUsbTree(SimTestbed &testbed, std::shared_ptr<SimUsbLog> log)
    : testbed(testbed)
    , requestLog(std::move(log))
{
}

SimUsbTree::~SimUsbTree() = default;

QString SimUsbTree::watchHub(const QString &syspath)
{
    // A hub answers nothing here; its handler only records what reaches it.
    const QString node = testbed.usbfsNode(syspath);
    handlers.push_back(std::make_unique<SimUsbDevice>(testbed, node, requestLog));
    hubs << node;
    return syspath;
}

QString SimUsbTree::addBus(int bus, int ports)
{
    return watchHub(testbed.addBus(bus, ports));
}

QString SimUsbTree::addHub(const QString &parentHub, int port, int ports)
{
    return watchHub(testbed.addUsbDevice(parentHub, port, SimUsbDescription::hub(ports)));
}

SimUsbDevice &SimUsbTree::addDevice(const QString &hub, int port, const SimUsbDescription &description)
{
    const QString device = testbed.addUsbDevice(hub, port, description);
    handlers.push_back(std::make_unique<SimUsbDevice>(testbed, testbed.usbfsNode(device), requestLog));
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
    // A boot keyboard's report descriptor: modifiers, a reserved byte, six keys.
    const QByteArray descriptor = QByteArray::fromHex(
        "05010906a101050719e029e71500250175019508810295017508810195067508150025650507190029658100c0");
    SimUsbDescription description = SimUsbDescription::hidDevice(0x1209, 0x0001, QStringLiteral("Generic"),
                                            QStringLiteral("USB Keyboard"), QString(), descriptor);
    description.interfaces[0].interfaceSubClass = 0x01;  // boot interface
    description.interfaces[0].interfaceProtocol = 0x01;  // keyboard
    description.speedMbps = 2;
    description.maxPacketSize0 = 8;
    return description;
}

SimUsbDescription SimUsbTree::vendorDevice(quint16 vendorId, quint16 productId)
{
    SimUsbDescription description;
    description.vendorId = vendorId;
    description.productId = productId;
    description.deviceClass = 0xFF;
    SimUsbInterfaceDescription interface;
    interface.interfaceClass = 0xFF;
    interface.endpoints = {0x81, 0x02};
    description.interfaces = {interface};
    return description;
}
