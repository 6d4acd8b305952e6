// SPDX-License-Identifier: MIT
#ifndef USBNODES_H
#define USBNODES_H

// The device nodes the kernel made for one USB device, found through sysfs,
// and the tags udev gave them.

#include <QString>
#include <QStringList>

struct UsbNodes
{
    QString usb;            // /dev/bus/usb/BBB/DDD
    QStringList hidraw;     // /dev/hidrawN of each of its HID interfaces
};

// sysName: the device's name on the USB bus in sysfs, such as "1-1".
UsbNodes usbNodes(const QString &sysName);

// The device's sysfs name for a vendor and product id; empty if none.
QString usbDeviceWithId(quint16 vendorId, quint16 productId);

// udev's tags on a node as udevadm info shows them: TAGS (ever set) and
// CURRENT_TAGS (set by the rules' last run). error is set when udevadm
// could not tell.
struct UdevTags
{
    QStringList tags;
    QStringList current;
};
UdevTags udevTags(const QString &node, QString *error);

#endif // USBNODES_H
