// SPDX-License-Identifier: MIT
#include "simtestbed.h"
#include "simfsidentity.h"
#include "simpty.h"
#include "simusbdescription.h"

#include <umockdev.h>

#include <QFile>
#include <QMutexLocker>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// The Linux character major of usb_device nodes; each device's "dev" attribute and MAJOR property
// carry it.
constexpr int UsbMajor = 189;
// Minors are laid out bus by bus: minor = (bus - 1) * 128 + devnum - 1, so device 3 on bus 2 gets
// 128 + 2 = 130.
constexpr int DevicesPerBus = 128;

// A null-terminated array of C strings, as umockdev takes attributes and
// properties.
class CStrings
{
public:
    // All strings are stored first and their pointers taken only afterwards: pushing into storage
    // while collecting pointers could reallocate it and leave earlier pointers dangling. An empty
    // list gives an array holding only the terminating null.
    explicit CStrings(const QStringList &list)
    {
        for (const QString &item : list)
            storage.push_back(item.toUtf8());
        for (QByteArray &item : storage)
            pointers.push_back(item.data());
        pointers.push_back(nullptr);
    }
    // The array and its strings live only as long as this object, so it must outlive the umockdev
    // call it is passed to.
    gchar **data() { return pointers.data(); }

private:
    std::vector<QByteArray> storage;
    std::vector<gchar *> pointers;
};

// Lowercase, zero-padded to four digits, e.g. 0x46d gives "046d".
QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString hex2(quint8 value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

// The width pads but never truncates: 3 with width 2 gives "03", while 0x1234 with width 2 keeps
// all four digits.
QString upperHex(quint32 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// Without a slash lastIndexOf() gives -1, so the whole string comes back; ".../usb1/1-4" gives
// "1-4".
QString baseName(const QString &syspath)
{
    return syspath.mid(syspath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

SimTestbed::SimTestbed()
    : testbed(umockdev_testbed_new())
{
}

SimTestbed::~SimTestbed()
{
    // The testbed is owned here from construction; dropping the last reference ends it.
    g_object_unref(testbed);
}

bool SimTestbed::inMockEnvironment()
{
    // umockdev_in_mock_environment() answers false under umockdev-wrapper
    // in 0.17; the preload library in our own map is the real test.
    QFile maps(QStringLiteral("/proc/self/maps"));
    // A file that cannot be opened counts as no mock environment.
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libumockdev-preload");
}

QString SimTestbed::rootDir() const
{
    // The returned string is newly allocated and must be freed with g_free(), hence the copy
    // first.
    gchar *root = umockdev_testbed_get_root_dir(testbed);
    const QString path = QString::fromUtf8(root);
    g_free(root);
    return path;
}

// Builds a PCI host controller and its root hub; addUsbDevice() later finds the bus through the
// root hub's entry, not through the PCI one.
QString SimTestbed::addBus(int bus, int ports)
{
    const SimFsIdentity machine;
    QMutexLocker lock(&mutex);
    // The host controller, a PCI function as on a PC.
    const QString controller = QStringLiteral("0000:00:%1.0").arg(0x13 + bus, 2, 16, QLatin1Char('0'));
    CStrings attributes({QStringLiteral("vendor"), QStringLiteral("0x8086"),
                         QStringLiteral("device"), QStringLiteral("0xa36d"),
                         QStringLiteral("class"), QStringLiteral("0x0c0330")});
    CStrings properties({QStringLiteral("DRIVER"), QStringLiteral("xhci_hcd"),
                         QStringLiteral("PCI_CLASS"), QStringLiteral("C0330"),
                         QStringLiteral("PCI_SLOT_NAME"), controller});
    gchar *pci = umockdev_testbed_add_devicev(testbed, "pci", ("pci0000:00/" + controller).toUtf8().constData(),
                                              nullptr, attributes.data(), properties.data());
    const QString pciPath = QString::fromUtf8(pci);
    g_free(pci);
    // A default Entry has bus 0, so the PCI function is known to removeDevice() but refused as a
    // hub by addUsbDevice().
    entries.insert(pciPath, Entry());

    SimUsbDescription description = SimUsbDescription::hub(ports, true);
    // As with kernel root hubs, the hub's serial is its controller's PCI name.
    description.serial = controller;
    // The root hub takes device number 1, so the first device added below it gets 2.
    lastDevnum.insert(bus, 1);
    // An empty port path marks the root hub: its devpath becomes "0" and "removable" becomes
    // "unknown".
    return addUsbDeviceLocked(pciPath, QStringLiteral("usb%1").arg(bus), bus, 1, QString(), controller, description);
}

QString SimTestbed::addUsbDevice(const QString &hubSyspath, int port, const SimUsbDescription &description)
{
    const SimFsIdentity machine;
    QMutexLocker lock(&mutex);
    // An unknown path, an interface or a HID device all yield bus 0 here, so only USB devices can
    // serve as hubs.
    const Entry hub = entries.value(hubSyspath);
    if (hub.bus == 0) {
        qWarning("SimTestbed: no hub %s", qPrintable(hubSyspath));
        return QString();
    }
    // Port paths nest like the kernel's: hub port path "4" with port 1 gives "4.1", and the name
    // "1-4.1".
    const QString portPath = hub.portPath.isEmpty() ? QString::number(port)
                                                    : hub.portPath + QLatin1Char('.') + QString::number(port);
    const QString name = QStringLiteral("%1-%2").arg(hub.bus).arg(portPath);
    // The counter only grows; removing a device leaves it alone, so a number is never handed out
    // twice on a bus.
    const int devnum = lastDevnum.value(hub.bus, 1) + 1;
    lastDevnum.insert(hub.bus, devnum);
    return addUsbDeviceLocked(hubSyspath, name, hub.bus, devnum, portPath, hub.controller, description);
}

// Expects the caller to hold the mutex; the non-recursive QMutex means it must not call
// contains(), devnode() or entry(), which lock it again.
QString SimTestbed::addUsbDeviceLocked(const QString &parent, const QString &name, int bus, int devnum,
                                       const QString &portPath, const QString &controller,
                                       const SimUsbDescription &description)
{
    // With the root hub's devnum 1 on bus 1 this gives minor 0; devnum 2 on bus 1 gives 1.
    const int minor = (bus - 1) * DevicesPerBus + devnum - 1;
    const QString busText = QStringLiteral("%1").arg(bus, 3, 10, QLatin1Char('0'));
    const QString devText = QStringLiteral("%1").arg(devnum, 3, 10, QLatin1Char('0'));
    // Zero-padded to three digits each, e.g. "/dev/bus/usb/001/002".
    const QString node = QStringLiteral("/dev/bus/usb/%1/%2").arg(busText, devText);
    // PRODUCT uses unpadded lowercase hex (0x46d, 0xc52b, 0x1200 give "46d/c52b/1200"), while TYPE
    // below uses decimal.
    const QString productProperty = QStringLiteral("%1/%2/%3")
                                        .arg(description.vendorId, 0, 16)
                                        .arg(description.productId, 0, 16)
                                        .arg(description.bcdDevice, 0, 16);
    const QString typeProperty = QStringLiteral("%1/%2/%3")
                                     .arg(description.deviceClass)
                                     .arg(description.deviceSubClass)
                                     .arg(description.deviceProtocol);

    // Name and value alternate, as umockdev reads them in pairs. bNumInterfaces is right-aligned
    // in two spaces (" 1"), and version pads the major with a space and the minor with a zero:
    // bcdUsb 0x0200 gives " 2.00".
    QStringList attributeList{
        QStringLiteral("idVendor"), hex4(description.vendorId),
        QStringLiteral("idProduct"), hex4(description.productId),
        QStringLiteral("bcdDevice"), hex4(description.bcdDevice),
        QStringLiteral("bDeviceClass"), hex2(description.deviceClass),
        QStringLiteral("bDeviceSubClass"), hex2(description.deviceSubClass),
        QStringLiteral("bDeviceProtocol"), hex2(description.deviceProtocol),
        QStringLiteral("bMaxPacketSize0"), QString::number(description.maxPacketSize0),
        QStringLiteral("bNumConfigurations"), QStringLiteral("1"),
        QStringLiteral("bConfigurationValue"), QStringLiteral("1"),
        QStringLiteral("bNumInterfaces"), QStringLiteral("%1").arg(description.interfaces.size(), 2),
        QStringLiteral("bmAttributes"), QStringLiteral("a0"),
        QStringLiteral("bMaxPower"), QStringLiteral("100mA"),
        QStringLiteral("version"), QStringLiteral("%1.%2").arg(description.bcdUsb >> 8, 2, 16).arg(description.bcdUsb & 0xFF, 2, 16, QLatin1Char('0')),
        QStringLiteral("speed"), QString::number(description.speedMbps),
        QStringLiteral("busnum"), QString::number(bus),
        QStringLiteral("devnum"), QString::number(devnum),
        QStringLiteral("devpath"), portPath.isEmpty() ? QStringLiteral("0") : portPath,
        QStringLiteral("maxchild"), QString::number(description.hubPorts),
        QStringLiteral("authorized"), QStringLiteral("1"),
        QStringLiteral("removable"), portPath.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("removable"),
        QStringLiteral("dev"), QStringLiteral("%1:%2").arg(UsbMajor).arg(minor),
    };
    // String descriptors the description leaves empty get no attribute at all.
    if (!description.manufacturer.isEmpty())
        attributeList << QStringLiteral("manufacturer") << description.manufacturer;
    if (!description.product.isEmpty())
        attributeList << QStringLiteral("product") << description.product;
    if (!description.serial.isEmpty())
        attributeList << QStringLiteral("serial") << description.serial;
    CStrings attributes(attributeList);
    CStrings properties({
        QStringLiteral("DEVTYPE"), QStringLiteral("usb_device"),
        QStringLiteral("DRIVER"), QStringLiteral("usb"),
        QStringLiteral("DEVNAME"), node,
        QStringLiteral("MAJOR"), QString::number(UsbMajor),
        QStringLiteral("MINOR"), QString::number(minor),
        QStringLiteral("BUSNUM"), busText,
        QStringLiteral("DEVNUM"), devText,
        QStringLiteral("PRODUCT"), productProperty,
        QStringLiteral("TYPE"), typeProperty,
    });
    gchar *created = umockdev_testbed_add_devicev(testbed, "usb", name.toUtf8().constData(),
                                                  parent.toUtf8().constData(), attributes.data(), properties.data());
    // On failure nothing is recorded and no node file is made.
    if (!created)
        return QString();
    const QString syspath = QString::fromUtf8(created);
    g_free(created);

    setBinaryAttribute(syspath, "descriptors", description.descriptors());
    // umockdev makes no node for devices added one by one; libusb opens
    // this file, and a usbfs handler attached to it answers.
    const QString nodeFile = rootDir() + node;
    // The folder is the node's path up to its last slash, e.g. "<root>/dev/bus/usb/001".
    g_mkdir_with_parents((rootDir() + node.left(node.lastIndexOf(QLatin1Char('/')))).toUtf8().constData(), 0755);
    QFile file(nodeFile);
    // The empty file is closed when QFile goes out of scope; if it cannot be made, the device is
    // still recorded and returned.
    if (!file.open(QIODevice::WriteOnly))
        qWarning("SimTestbed: cannot create %s", qPrintable(nodeFile));

    Entry device;
    device.parent = parent;
    device.devnode = node;
    device.bus = bus;
    device.devnum = devnum;
    device.portPath = portPath;
    device.controller = controller;
    entries.insert(syspath, device);

    // Interface numbers are list positions, all in configuration 1 with alternate setting 0.
    for (int number = 0; number < description.interfaces.size(); ++number) {
        const SimUsbInterfaceDescription &interface = description.interfaces.at(number);
        CStrings interfaceAttributes({
            QStringLiteral("bInterfaceNumber"), hex2(quint8(number)),
            QStringLiteral("bAlternateSetting"), QStringLiteral(" 0"),
            QStringLiteral("bNumEndpoints"), hex2(quint8(interface.endpoints.size())),
            QStringLiteral("bInterfaceClass"), hex2(interface.interfaceClass),
            QStringLiteral("bInterfaceSubClass"), hex2(interface.interfaceSubClass),
            QStringLiteral("bInterfaceProtocol"), hex2(interface.interfaceProtocol),
            QStringLiteral("authorized"), QStringLiteral("1"),
        });
        // The nine-argument arg() fills %1 to %9; the separate arg() after it then fills %10, the
        // lowest placeholder left.
        const QString modalias = QStringLiteral("usb:v%1p%2d%3dc%4dsc%5dp%6ic%7isc%8ip%9in%10")
                                     .arg(upperHex(description.vendorId, 4), upperHex(description.productId, 4),
                                          upperHex(description.bcdDevice, 4), upperHex(description.deviceClass, 2),
                                          upperHex(description.deviceSubClass, 2), upperHex(description.deviceProtocol, 2),
                                          upperHex(interface.interfaceClass, 2),
                                          upperHex(interface.interfaceSubClass, 2),
                                          upperHex(interface.interfaceProtocol, 2))
                                     .arg(upperHex(quint32(number), 2));
        QStringList interfaceProperties{
            QStringLiteral("DEVTYPE"), QStringLiteral("usb_interface"),
            QStringLiteral("PRODUCT"), productProperty,
            QStringLiteral("TYPE"), typeProperty,
            QStringLiteral("INTERFACE"), QStringLiteral("%1/%2/%3")
                                             .arg(interface.interfaceClass)
                                             .arg(interface.interfaceSubClass)
                                             .arg(interface.interfaceProtocol),
            QStringLiteral("MODALIAS"), modalias,
        };
        // Only HID (class 3) and hub (class 9) interfaces get a DRIVER property; other classes
        // have none.
        if (interface.interfaceClass == 0x03)
            interfaceProperties << QStringLiteral("DRIVER") << QStringLiteral("usbhid");
        else if (interface.interfaceClass == 0x09)
            interfaceProperties << QStringLiteral("DRIVER") << QStringLiteral("hub");
        CStrings interfacePropertyStrings(interfaceProperties);
        const QString interfaceName = QStringLiteral("%1:1.%2").arg(name).arg(number);
        gchar *made = umockdev_testbed_add_devicev(testbed, "usb", interfaceName.toUtf8().constData(),
                                                   syspath.toUtf8().constData(), interfaceAttributes.data(),
                                                   interfacePropertyStrings.data());
        // An interface umockdev refused is skipped; the device and its other interfaces stay.
        if (!made)
            continue;
        Entry interfaceEntry;
        interfaceEntry.parent = syspath;
        interfaceEntry.interfaceNumber = number;
        // An interface entry keeps bus 0 and a non-negative interface number, which is exactly
        // what addHidDevice() checks for.
        entries.insert(QString::fromUtf8(made), interfaceEntry);
        g_free(made);
    }
    return syspath;
}

QString SimTestbed::interfacePath(const QString &usbDevice, int number) const
{
    // Builds the path by the naming rule used when interfaces are added, without checking that it
    // exists: ".../1-4" with 0 gives ".../1-4/1-4:1.0".
    return QStringLiteral("%1/%2:1.%3").arg(usbDevice, baseName(usbDevice)).arg(number);
}

QString SimTestbed::addHidDevice(const QString &interfaceSyspath, quint16 vendorId, quint16 productId,
                                 const QString &name, const QString &uniq, const QByteArray &reportDescriptor)
{
    const SimFsIdentity machine;
    QMutexLocker lock(&mutex);
    const Entry interface = entries.value(interfaceSyspath);
    const Entry device = entries.value(interface.parent);
    // Both the interface and the USB device above it must be recorded; the port path and
    // controller for HID_PHYS come from that device.
    if (interface.interfaceNumber < 0 || device.bus == 0) {
        qWarning("SimTestbed: no USB interface %s", qPrintable(interfaceSyspath));
        return QString();
    }
    // The sequence is bumped only after the check, so names count 0001, 0002, ...: vendor 0x46d,
    // product 0xc52b, first device gives "0003:046D:C52B.0001".
    const QString hidName = QStringLiteral("0003:%1:%2.%3")
                                .arg(upperHex(vendorId, 4), upperHex(productId, 4),
                                     upperHex(quint32(++lastHidSequence), 4));
    // HID_ID pads the IDs to eight digits, unlike the four in the name.
    const QString hidId = QStringLiteral("0003:%1:%2").arg(upperHex(vendorId, 8), upperHex(productId, 8));
    // An empty list still yields a valid array holding only the terminating null.
    CStrings attributes(QStringList{});
    CStrings properties({
        QStringLiteral("DRIVER"), QStringLiteral("hid-generic"),
        QStringLiteral("HID_ID"), hidId,
        QStringLiteral("HID_NAME"), name,
        QStringLiteral("HID_PHYS"), QStringLiteral("usb-%1-%2/input%3")
                                        .arg(device.controller, device.portPath)
                                        .arg(interface.interfaceNumber),
        QStringLiteral("HID_UNIQ"), uniq,
        QStringLiteral("MODALIAS"), QStringLiteral("hid:b0003g0001v%1p%2")
                                        .arg(upperHex(vendorId, 8), upperHex(productId, 8)),
    });
    gchar *made = umockdev_testbed_add_devicev(testbed, "hid", hidName.toUtf8().constData(),
                                               interfaceSyspath.toUtf8().constData(), attributes.data(),
                                               properties.data());
    if (!made)
        return QString();
    const QString syspath = QString::fromUtf8(made);
    g_free(made);
    // hidapi reads the usage page and usage from here.
    setBinaryAttribute(syspath, "report_descriptor", reportDescriptor);
    Entry hid;
    hid.parent = interfaceSyspath;
    entries.insert(syspath, hid);
    return syspath;
}

QString SimTestbed::reserveHidrawNode()
{
    QMutexLocker lock(&mutex);
    // lastHidraw starts at -1, so the first node is /dev/hidraw0; numbers are never given back.
    return QStringLiteral("/dev/hidraw%1").arg(++lastHidraw);
}

QString SimTestbed::addHidraw(const QString &hidSyspath, const QString &node, const SimPty &backing,
                              UMockdevIoctlBase *handler)
{
    const SimFsIdentity machine;
    QMutexLocker lock(&mutex);
    // The node must be a /dev/hidraw path, as its name is taken from the text after "/dev/".
    if (!entries.contains(hidSyspath) || !backing.isValid() || !node.startsWith(QLatin1String("/dev/hidraw"))) {
        qWarning("SimTestbed: no HID device %s, no pty or no node", qPrintable(hidSyspath));
        return QString();
    }
    const QString name = node.mid(int(qstrlen("/dev/")));
    // The node takes the pty's device number, not a hidraw one, so fstat() on it matches the
    // attribute and properties below.
    const unsigned int majorNumber = major(backing.deviceNumber());
    const unsigned int minorNumber = minor(backing.deviceNumber());
    // umockdev announces the device as it adds it, as udevd does once the
    // node is ready: so the node, its handler and the hidraw folder's link
    // to the HID device (hid_open() reads <hidraw>/device/uevent) come
    // first.
    const QByteArray nodeFile = (rootDir() + node).toUtf8();
    // The node is a symlink into the pty, e.g. "<root>/dev/hidraw0" to "/dev/pts/3"; if a file
    // already sits there, only a warning follows.
    if (::symlink(backing.path().toUtf8().constData(), nodeFile.constData()) != 0)
        qWarning("SimTestbed: cannot link %s", nodeFile.constData());
    if (handler)
        attachHandler(node, handler);
    const QString syspath = QStringLiteral("%1/hidraw/%2").arg(hidSyspath, name);
    const QByteArray folder = (rootDir() + syspath).toUtf8();
    g_mkdir_with_parents(folder.constData(), 0755);
    // From "<hid>/hidraw/hidraw0", "../.." leads back to the HID device folder.
    if (::symlink("../..", (folder + "/device").constData()) != 0)
        qWarning("SimTestbed: cannot link %s/device", folder.constData());

    CStrings attributes({QStringLiteral("dev"), QStringLiteral("%1:%2").arg(majorNumber).arg(minorNumber)});
    CStrings properties({
        QStringLiteral("DEVNAME"), node,
        QStringLiteral("MAJOR"), QString::number(majorNumber),
        QStringLiteral("MINOR"), QString::number(minorNumber),
    });
    // As in the kernel, the node sits in a "hidraw" folder of its HID device.
    gchar *made = umockdev_testbed_add_devicev(testbed, "hidraw", ("hidraw/" + name).toUtf8().constData(),
                                               hidSyspath.toUtf8().constData(), attributes.data(),
                                               properties.data());
    if (!made)
        return QString();
    g_free(made);

    Entry hidraw;
    hidraw.parent = hidSyspath;
    hidraw.devnode = node;
    // Only hidraw entries set this, so removeDevice() sends "remove" events for them alone.
    hidraw.announcesRemoval = true;
    entries.insert(syspath, hidraw);
    return syspath;
}

void SimTestbed::removeDevice(const QString &syspath)
{
    const SimFsIdentity machine;
    QMutexLocker lock(&mutex);
    if (!entries.contains(syspath))
        return;
    // Only recorded entries are gathered; the trailing slash keeps ".../usb1" from also taking
    // ".../usb10".
    QStringList doomed{syspath};
    const QString below = syspath + QLatin1Char('/');
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.key().startsWith(below))
            doomed << it.key();
    }
    // Deepest first, so that umockdev cleans up each node and link.
    std::sort(doomed.begin(), doomed.end(),
              [](const QString &a, const QString &b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString &path : doomed) {
        // The event goes out before umockdev deletes the entry, so listeners can still read its
        // sysfs attributes.
        announceRemoval(path, entries.value(path));
        umockdev_testbed_remove_device(testbed, path.toUtf8().constData());
        entries.remove(path);
    }
}

bool SimTestbed::contains(const QString &syspath) const
{
    QMutexLocker lock(&mutex);
    return entries.contains(syspath);
}

QString SimTestbed::devnode(const QString &syspath) const
{
    // Empty for unknown paths and for entries without a node, such as interfaces and HID devices.
    return entry(syspath).devnode;
}

int SimTestbed::busNumber(const QString &usbDevice) const
{
    // Zero for any path that is not a recorded USB device.
    return entry(usbDevice).bus;
}

int SimTestbed::deviceNumber(const QString &usbDevice) const
{
    return entry(usbDevice).devnum;
}

bool SimTestbed::attach(const QString &devnode, UMockdevIoctlBase *handler)
{
    const SimFsIdentity machine;
    // attachHandler() itself takes no lock, which lets addHidraw() call it while holding the
    // mutex.
    return attachHandler(devnode, handler);
}

bool SimTestbed::attachHandler(const QString &devnode, UMockdevIoctlBase *handler)
{
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, devnode.toUtf8().constData(), handler, &error)) {
        // "?" stands in when umockdev reports failure without an error.
        qWarning("SimTestbed: cannot attach to %s: %s", qPrintable(devnode), error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    // The socket that carries the node's ioctls stands in for the driver:
    // the node's own mode says who may open it, not the socket's. The
    // preload connects to it even after an open that was refused.
    const QByteArray socket = (rootDir() + QStringLiteral("/ioctl/") + devnode).toUtf8();
    ::chmod(socket.constData(), 0666);
    return true;
}

void SimTestbed::detach(const QString &devnode)
{
    const SimFsIdentity machine;
    GError *error = nullptr;
    // Failures, such as a node with nothing attached, are dropped.
    if (!umockdev_testbed_detach_ioctl(testbed, devnode.toUtf8().constData(), &error))
        g_clear_error(&error);
}

// The value is taken by copy so that data() can hand umockdev a mutable pointer without touching
// the caller's array.
void SimTestbed::setBinaryAttribute(const QString &syspath, const char *name, QByteArray value)
{
    const SimFsIdentity machine;
    umockdev_testbed_set_attribute_binary(testbed, syspath.toUtf8().constData(), name,
                                          reinterpret_cast<guint8 *>(value.data()), value.size());
}

void SimTestbed::announceRemoval(const QString &syspath, const Entry &entry) const
{
    // Entries other than hidraw nodes vanish without an event.
    if (!entry.announcesRemoval)
        return;
    umockdev_testbed_uevent(testbed, syspath.toUtf8().constData(), "remove");
}

SimTestbed::Entry SimTestbed::entry(const QString &syspath) const
{
    QMutexLocker lock(&mutex);
    // An unknown path gives a default Entry: bus 0, devnum 0, empty devnode.
    return entries.value(syspath);
}
