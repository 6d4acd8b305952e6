// SPDX-License-Identifier: MIT
#ifndef SIMUSBHID_H
#define SIMUSBHID_H

// A simulated HID device on the USB bus: the USB device with its
// interface, the HID device the driver makes of it and its hidraw node,
// with a SimHidDevice answering on the node. It can be plugged in, pulled
// out and plugged in again while the code under test runs; a device that
// vanishes by itself (SimHidDevice::vanishAt) leaves the bus the same way.

#include "simusbdescription.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QTimer;
class SimHidDevice;
class SimTestbed;

class SimUsbHid
{
public:
    SimUsbHid(SimTestbed &testbed, SimHidDevice &device, const SimUsbDescription &description);
    ~SimUsbHid();
    SimUsbHid(const SimUsbHid &) = delete;
    SimUsbHid &operator=(const SimUsbHid &) = delete;

    // A further HID interface of the same USB device, with a node of its
    // own answered by device (which must outlive this); from the next
    // plug-in on.
    void addInterface(int number, SimHidDevice &device);
    // Plugs into a port of a hub (a bus's root hub: SimTestbed::addBus).
    void plugIn(const QString &hubSyspath, int port);
    // Plugs in right after the n-th timeout of timer; connected after the
    // timer's other receivers, so the n-th tick itself still misses it.
    void plugInAfterTicks(QTimer *timer, int ticks, const QString &hubSyspath, int port);
    void unplug();
    bool isPlugged() const;

    // Empty while unplugged.
    QString usbDevice() const;
    QString hidDevice() const;
    QString hidrawDevice() const;
    QString hidrawNode() const;
    // The further interfaces' nodes, in the order they were added.
    QStringList interfaceNodes() const;
    QString usbfsNode() const;

private:
    void pulledOut();
    void detachStale();

    SimTestbed &testbed;
    SimHidDevice &device;
    const SimUsbDescription description;
    QObject context;    // ends pending plug-ins with this object

    mutable QMutex mutex;
    QString usbPath;
    QString hidPath;
    QString hidrawPath;
    QString node;
    QString usbfs;
    QStringList staleNodes;     // gone from the bus, handlers still attached

    struct Interface
    {
        int number;
        SimHidDevice *device;
        QString node;           // while plugged in
    };
    QVector<Interface> interfaces;
};

#endif // SIMUSBHID_H
