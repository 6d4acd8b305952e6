// SPDX-License-Identifier: MIT
#include "usbnodes.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

const QString UsbDevices = QStringLiteral("/sys/bus/usb/devices");
constexpr int UdevadmTimeoutMs = 20000;

// Reads one sysfs attribute and trims its trailing newline. A missing or unreadable file gives an
// empty string, which then fails the toInt and equality checks of the callers below.
QString attribute(const QString &dir, const char *name)
{
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

} // namespace

UsbNodes usbNodes(const QString &sysName)
{
    UsbNodes nodes;
    const QString device = UsbDevices + QLatin1Char('/') + sysName;
    bool busOk = false;
    bool devOk = false;
    const int bus = attribute(device, "busnum").toInt(&busOk);
    const int number = attribute(device, "devnum").toInt(&devOk);
    // The node needs both numbers. They are zero-padded to three digits, so bus 1 device 7 gives
    // /dev/bus/usb/001/007.
    if (busOk && devOk)
        nodes.usb = QStringLiteral("/dev/bus/usb/%1/%2").arg(bus, 3, 10, QLatin1Char('0')).arg(number, 3, 10, QLatin1Char('0'));
    // Interfaces are DEVICE:CONFIG.INTERFACE; below each HID interface a
    // HID device with its hidraw node.
    const QStringList interfaces = QDir(device).entryList({sysName + QStringLiteral(":*")}, QDir::Dirs);
    // The walk goes INTERFACE/HIDDEV/hidraw/hidrawN. entryList on a missing folder is empty, so
    // interfaces without a hidraw child add nothing, and each hidrawN entry maps to /dev/hidrawN.
    for (const QString &interface : interfaces) {
        const QDir dir(device + QLatin1Char('/') + interface);
        for (const QString &hid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir raw(dir.filePath(hid) + QStringLiteral("/hidraw"));
            for (const QString &node : raw.entryList({QStringLiteral("hidraw*")}, QDir::Dirs))
                nodes.hidraw << QStringLiteral("/dev/") + node;
        }
    }
    return nodes;
}

QString usbDeviceWithId(quint16 vendorId, quint16 productId)
{
    // Ids are formatted as four lowercase hex digits with leading zeros, the form sysfs uses, e.g.
    // 0x1D6B as 1d6b. The first matching directory in entryList's order wins, and directories
    // without these attributes never match.
    const QString vendor = QStringLiteral("%1").arg(vendorId, 4, 16, QLatin1Char('0'));
    const QString product = QStringLiteral("%1").arg(productId, 4, 16, QLatin1Char('0'));
    for (const QString &name : QDir(UsbDevices).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = UsbDevices + QLatin1Char('/') + name;
        if (attribute(dir, "idVendor") == vendor && attribute(dir, "idProduct") == product)
            return name;
    }
    return QString();
}

UdevTags udevTags(const QString &node, QString *error)
{
    QProcess udevadm;
    udevadm.start(QStringLiteral("udevadm"), {QStringLiteral("info"), QStringLiteral("--query=property"),
                                              QStringLiteral("--name=") + node});
    // On a time-out or a non-zero exit, the error carries udevadm's standard error and empty lists
    // are returned, so callers must look at error before the tags.
    if (!udevadm.waitForFinished(UdevadmTimeoutMs) || udevadm.exitCode() != 0) {
        *error = QStringLiteral("udevadm info %1 failed: %2")
                     .arg(node, QString::fromLocal8Bit(udevadm.readAllStandardError()).trimmed());
        return {};
    }
    UdevTags found;
    for (const QString &line : QString::fromLocal8Bit(udevadm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The values are colon-separated lists. Empty parts, such as those from leading or
        // trailing colons, are dropped. The offsets 13 and 5 are the lengths of the two prefixes.
        if (line.startsWith(QLatin1String("CURRENT_TAGS=")))
            found.current = line.mid(13).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        else if (line.startsWith(QLatin1String("TAGS=")))
            found.tags = line.mid(5).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    }
    return found;
}
