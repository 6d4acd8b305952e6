// SPDX-License-Identifier: MIT
#ifndef SIMUSBTREE_H
#define SIMUSBTREE_H

// Plain USB devices around the controller, for the walk over buses, hubs
// and ports: buses and external hubs whose nodes record any request that
// reaches them, devices with a usbfs handler each (all in one log), and
// devices that libusb lists but cannot open.

#include "simusbdevice.h"
#include "simusbdescription.h"

#include <QString>

#include <memory>
#include <vector>

class SimTestbed;

class SimUsbTree
{
public:
    explicit SimUsbTree(SimTestbed &testbed, std::shared_ptr<SimUsbLog> log = std::make_shared<SimUsbLog>());
    ~SimUsbTree();
    SimUsbTree(const SimUsbTree &) = delete;
    SimUsbTree &operator=(const SimUsbTree &) = delete;

    // Bus n and its root hub; returns the root hub's syspath.
    QString addBus(int bus, int ports = 4);
    // An external hub on a port; returns its syspath.
    QString addHub(const QString &parentHub, int port, int ports = 4);
    // A device that answers through a usbfs handler: set its strings there.
    SimUsbDevice &addDevice(const QString &hub, int port, const SimUsbDescription &description);
    // A device whose usbfs node is missing, so that opening it fails.
    QString addUnopenableDevice(const QString &hub, int port, const SimUsbDescription &description);

    // Hubs and root hubs by node, to tell them apart in the log.
    QStringList hubNodes() const { return hubs; }
    std::shared_ptr<SimUsbLog> log() const { return requestLog; }

    static SimUsbDescription keyboard();
    // A vendor-class device with no interfaces of interest.
    static SimUsbDescription vendorDevice(quint16 vendorId, quint16 productId);

private:
    QString watchHub(const QString &syspath, const SimUsbDescription &description);

    SimTestbed &testbed;
    const std::shared_ptr<SimUsbLog> requestLog;
    std::vector<std::unique_ptr<SimUsbDevice>> handlers;
    QStringList hubs;
};

#endif // SIMUSBTREE_H
