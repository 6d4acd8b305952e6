// SPDX-License-Identifier: MIT
#include "simusbhid.h"
#include "simfsidentity.h"
#include "simhiddevice.h"
#include "simpty.h"
#include "simtestbed.h"

#include <QMutexLocker>
#include <QTimer>

// Nothing is attached until plugIn(); the description is copied, so the caller's object need not
// live on.
SimUsbHid::SimUsbHid(SimTestbed &testbed, SimHidDevice &device, const SimUsbDescription &description)
    : testbed(testbed)
    , device(device)
    , description(description)
{
}

// Handlers leave their stale nodes only here, after unplug() has added the last of them.
SimUsbHid::~SimUsbHid()
{
    unplug();
    detachStale();
}

void SimUsbHid::addInterface(int number, SimHidDevice &interfaceDevice)
{
    // The interface takes effect at the next plugIn(), which builds its node.
    QMutexLocker lock(&mutex);
    interfaces.append({number, &interfaceDevice, QString()});
}

void SimUsbHid::plugIn(const QString &hubSyspath, int port)
{
    // Plugging in while already plugged first removes the earlier plug. If a step below fails, the
    // device stays unplugged.
    unplug();
    const SimFsIdentity machine;
    auto line = std::make_shared<SimPty>();
    const QString usb = testbed.addUsbDevice(hubSyspath, port, description);
    if (usb.isEmpty() || !line->isValid()) {
        qWarning("SimUsbHid: cannot plug into %s port %d", qPrintable(hubSyspath), port);
        return;
    }
    // The kernel's HID name: manufacturer and product.
    const QString name = QStringList{description.manufacturer, description.product}.join(QLatin1Char(' ')).trimmed();
    const QString hid = testbed.addHidDevice(testbed.interfacePath(usb, 0), description.vendorId, description.productId,
                                             name, description.serial, device.reportDescriptor());
    // The device answers on its node from before anyone hears of the node.
    const QString hidrawNode = testbed.reserveHidrawNode();
    {
        // The paths are published before connectNode(), so pulledOut() finds usbPath set if the
        // device vanishes right away.
        QMutexLocker lock(&mutex);
        usbPath = usb;
        hidPath = hid;
        node = hidrawNode;
        usbfs = testbed.usbfsNode(usb);
    }
    // Only the main interface reports a vanishing device; the further interfaces below get a
    // callback that does nothing.
    device.connectNode(hidrawNode, line, [this] { pulledOut(); });
    const QString hidraw = testbed.addHidraw(hid, hidrawNode, *line, device.handler());
    {
        QMutexLocker lock(&mutex);
        hidrawPath = hidraw;
    }

    // The interfaces are copied so that the testbed calls run without the mutex, and the copy with
    // its new nodes is written back at the end.
    QVector<Interface> further;
    {
        QMutexLocker lock(&mutex);
        further = interfaces;
    }
    for (Interface &interface : further) {
        auto interfaceLine = std::make_shared<SimPty>();
        const QString interfaceHid = testbed.addHidDevice(testbed.interfacePath(usb, interface.number),
                                                          description.vendorId, description.productId, name,
                                                          description.serial, interface.device->reportDescriptor());
        interface.node = testbed.reserveHidrawNode();
        interface.device->connectNode(interface.node, interfaceLine, [] {});
        testbed.addHidraw(interfaceHid, interface.node, *interfaceLine, interface.device->handler());
    }
    QMutexLocker lock(&mutex);
    interfaces = further;
}

void SimUsbHid::plugInAfterTicks(QTimer *timer, int ticks, const QString &hubSyspath, int port)
{
    // Every copy of the lambda shares the counter and the connection. With ticks 3, the first two
    // timeouts return early, and the third disconnects and plugs in.
    auto seen = std::make_shared<int>(0);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(timer, &QTimer::timeout, &context, [=] {
        if (++*seen < ticks)
            return;
        QObject::disconnect(*connection);
        plugIn(hubSyspath, port);
    });
}

void SimUsbHid::unplug()
{
    QString usb;
    QString hidrawNode;
    {
        // The paths are taken and cleared in one step, so a second unplug() finds usb empty and
        // removes nothing twice.
        QMutexLocker lock(&mutex);
        usb = usbPath;
        hidrawNode = node;
        usbPath.clear();
        hidPath.clear();
        hidrawPath.clear();
        node.clear();
        usbfs.clear();
    }
    QVector<Interface> further;
    {
        QMutexLocker lock(&mutex);
        further = interfaces;
        for (Interface &interface : interfaces)
            interface.node.clear();
    }
    // The handlers stay on the old nodes while the plug lives: a program
    // that still holds one open is told the device is gone, as by the
    // kernel, rather than losing the node's socket under it (umockdev's
    // preload then aborts the program).
    for (const Interface &interface : further) {
        if (interface.node.isEmpty())
            continue;
        interface.device->disconnectNode();
        QMutexLocker lock(&mutex);
        staleNodes << interface.node;
    }
    // When pulledOut() has already removed the device, usb is empty and the main node is already
    // stale.
    if (usb.isEmpty())
        return;
    device.disconnectNode();
    {
        QMutexLocker lock(&mutex);
        staleNodes << hidrawNode;
    }
    // Only the sysfs side goes here; the stale node keeps its handler until detachStale().
    testbed.removeDevice(usb);
}

bool SimUsbHid::isPlugged() const
{
    QMutexLocker lock(&mutex);
    return !usbPath.isEmpty();
}

QString SimUsbHid::usbDevice() const
{
    QMutexLocker lock(&mutex);
    return usbPath;
}

QString SimUsbHid::hidDevice() const
{
    QMutexLocker lock(&mutex);
    return hidPath;
}

QString SimUsbHid::hidrawDevice() const
{
    QMutexLocker lock(&mutex);
    return hidrawPath;
}

QString SimUsbHid::hidrawNode() const
{
    QMutexLocker lock(&mutex);
    return node;
}

QStringList SimUsbHid::interfaceNodes() const
{
    QMutexLocker lock(&mutex);
    QStringList nodes;
    for (const Interface &interface : interfaces)
        nodes << interface.node;
    return nodes;
}

QString SimUsbHid::usbfsNode() const
{
    QMutexLocker lock(&mutex);
    return usbfs;
}

void SimUsbHid::pulledOut()
{
    // On umockdev's thread, inside the call during which the device
    // vanished: the sysfs entries go now, so that the caller finds nothing
    // once the call returns. The handler stays on the node (see unplug()).
    QString usb;
    {
        // This follows unplug()'s main-device branch, but without disconnectNode(), since the
        // device itself reported the disconnect.
        QMutexLocker lock(&mutex);
        usb = usbPath;
        staleNodes << node;
        usbPath.clear();
        hidPath.clear();
        hidrawPath.clear();
        node.clear();
        usbfs.clear();
    }
    testbed.removeDevice(usb);
}

void SimUsbHid::detachStale()
{
    QStringList nodes;
    {
        QMutexLocker lock(&mutex);
        // The list is swapped out under the lock, so every node is detached once and the testbed
        // is called without the mutex.
        nodes.swap(staleNodes);
    }
    for (const QString &stale : nodes)
        testbed.detach(stale);
}
