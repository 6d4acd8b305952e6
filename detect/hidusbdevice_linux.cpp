// SPDX-License-Identifier: MIT
// hidraw: /dev/hidrawN sits in sysfs below its HID device, the USB
// interface and the USB device, the first folder up with a bus and device
// number.
#include "hidusbdevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

QByteArray attribute(const QString &folder, const char *name)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

} // namespace

std::string hidUsbDevice(const char *hidPath)
{
    const QString node = QFileInfo(QString::fromLocal8Bit(hidPath)).fileName();
    if (!node.startsWith(QLatin1String("hidraw")))
        return {};
    QString folder = QFileInfo(QStringLiteral("/sys/class/hidraw/%1/device").arg(node)).canonicalFilePath();
    // Up to, not into, /sys/devices itself.
    while (folder.contains(QLatin1String("/sys/devices/"))) {
        const QByteArray bus = attribute(folder, "busnum");
        const QByteArray device = attribute(folder, "devnum");
        if (!bus.isEmpty() && !device.isEmpty())
            return (bus + '-' + device).toStdString();
        folder = QFileInfo(folder).path();
    }
    return {};
}
