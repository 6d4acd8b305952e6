// SPDX-License-Identifier: MIT
#ifndef SIMTESTBED_H
#define SIMTESTBED_H

// The simulated machine beneath hidapi and libusb: a umockdev testbed with
// USB buses, devices, interfaces, HID devices and hidraw nodes laid out in
// sysfs the way the kernel lays them out, with every attribute and udev
// property that hidapi (hidraw backend) and libusb read. Handlers for device
// nodes (hidraw, usbfs) attach here.
//
// Create it before the code under test touches a device: it points the
// umockdev preload (umockdev-wrapper) at its private /sys and /dev. Adding
// and removing devices is thread-safe, so a handler on umockdev's worker
// thread may pull its device out mid-call.
//
// Listeners for devices (libudev's monitors) hear of a device as it is
// added: umockdev announces it. umockdev announces no removal, so the
// testbed announces its hidraw nodes' before they go, while their sysfs
// entries can still be read. Wine's HID bus driver follows the controller
// between its identities by these.

#include <QHash>
#include <QMutex>
#include <QString>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
struct SimUsbDescription;
class SimPty;

class SimTestbed
{
public:
    SimTestbed();
    ~SimTestbed();
    SimTestbed(const SimTestbed &) = delete;
    SimTestbed &operator=(const SimTestbed &) = delete;

    // True when the process runs under umockdev-wrapper; without it the
    // code under test would see the real machine.
    static bool inMockEnvironment();

    UMockdevTestbed *handle() const { return testbed; }
    QString rootDir() const;

    // Bus n: a host controller and its root hub "usb<n>". Returns the root
    // hub's syspath.
    QString addBus(int bus, int ports = 4);
    // A device on a hub's port, named as the kernel names it ("1-4" on a
    // root hub, "1-4.1" below hub 1-4), with its interfaces ("1-4:1.0")
    // and its usbfs node. Device numbers count up per bus, never reused.
    QString addUsbDevice(const QString &hubSyspath, int port, const SimUsbDescription &description);
    QString interfacePath(const QString &usbDevice, int number) const;
    // The HID device the HID driver makes of an interface.
    QString addHidDevice(const QString &interfaceSyspath, quint16 vendorId, quint16 productId,
                         const QString &name, const QString &uniq, const QByteArray &reportDescriptor);
    // Its hidraw node, /dev/hidraw<n>, in two steps: the node's name
    // first, for the handler that will answer on it; then the node, backed
    // by the pty (see SimPty) and answered by the handler from before the
    // device is announced, as a real node is ready before udevd tells
    // anyone. Numbers count up, never reused, so a handler still attached
    // to a vanished node never stands in a new node's way.
    QString reserveHidrawNode();
    QString addHidraw(const QString &hidSyspath, const QString &node, const SimPty &backing,
                      UMockdevIoctlBase *handler);

    // Removes a device and everything below it, deepest first, nodes
    // included. Unknown paths are ignored.
    void removeDevice(const QString &syspath);
    bool contains(const QString &syspath) const;

    // The node of a device: "/dev/hidraw0", "/dev/bus/usb/001/002".
    QString devnode(const QString &syspath) const;
    QString usbfsNode(const QString &usbDevice) const { return devnode(usbDevice); }
    int busNumber(const QString &usbDevice) const;
    int deviceNumber(const QString &usbDevice) const;

    bool attach(const QString &devnode, UMockdevIoctlBase *handler);
    void detach(const QString &devnode);

private:
    struct Entry
    {
        QString parent;
        QString devnode;
        int bus = 0;
        int devnum = 0;
        QString portPath;       // "4.1" of device 1-4.1
        QString controller;     // PCI name of the bus's host controller
        int interfaceNumber = -1;
        // A node whose removal is announced (hidraw only: the nodes Wine's
        // HID bus driver follows).
        bool announcesRemoval = false;
    };

    QString addUsbDeviceLocked(const QString &parent, const QString &name, int bus, int devnum,
                               const QString &portPath, const QString &controller, const SimUsbDescription &description);
    Entry entry(const QString &syspath) const;
    bool attachHandler(const QString &devnode, UMockdevIoctlBase *handler);
    void announceRemoval(const QString &syspath, const Entry &entry) const;
    void setBinaryAttribute(const QString &syspath, const char *name, QByteArray value);

    UMockdevTestbed *testbed;
    mutable QMutex mutex;
    QHash<QString, Entry> entries;
    QHash<int, int> lastDevnum;     // per bus
    int lastHidraw = -1;
    int lastHidSequence = 0;
};

#endif // SIMTESTBED_H
