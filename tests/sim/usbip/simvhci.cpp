// SPDX-License-Identifier: MIT
#include "simvhci.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char Platform[] = "/sys/devices/platform";
constexpr int HighSpeedMbps = 480;
// isAttached takes any other value in the status column as an occupied port.
constexpr int FreePort = 4;     // VDEV_ST_NULL in the status table

// Gives an empty string when the file cannot be opened, so callers' toInt() yields 0.
QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

QString controllerPath(int index)
{
    return QStringLiteral("%1/vhci_hcd.%2").arg(QLatin1String(Platform)).arg(index);
}

} // namespace

// Counts vhci_hcd.N directories from 0 up to the first gap, then splits nports, vhci_hcd.0's total
// for all controllers, evenly: 16 ports on 2 controllers gives 8 each, 4 per high-speed bus. An
// unreadable nports gives 0 and leaves isPresent() false.
SimVhci::SimVhci()
{
    while (QFileInfo::exists(controllerPath(controllers)))
        ++controllers;
    if (controllers == 0) {
        why = QStringLiteral("no vhci_hcd.0 in sysfs: is vhci-hcd loaded?");
        return;
    }
    const int nports = readLine(controllerPath(0) + QStringLiteral("/nports")).toInt();
    portsPerController = nports / controllers;
    if (portsPerController <= 0)
        why = QStringLiteral("vhci_hcd.0/nports is unreadable");
}

// 480 Mbps and up maps to 3, 12 to 479 to 2, anything lower to 1.
int SimVhci::speedOf(int mbps)
{
    if (mbps >= HighSpeedMbps)
        return 3;
    return mbps >= 12 ? 2 : 1;
}

// Picks the usb* hub under the controller whose speed reads 480 and takes the digits after "usb":
// usb3 gives 3.
int SimVhci::busNumber(int bus) const
{
    const QDir controller(controllerPath(bus));
    for (const QString &hub : controller.entryList({QStringLiteral("usb*")}, QDir::Dirs)) {
        if (readLine(controller.filePath(hub) + QStringLiteral("/speed")).toInt() == HighSpeedMbps)
            return hub.mid(3).toInt();
    }
    return 0;
}

// Ports are 0-based in the attach file and counted across controllers: with 8 per controller, bus
// 1 port 2 gives 8 + 2 - 1 = 9.
int SimVhci::attachPort(int bus, int port) const
{
    return bus * portsPerController + port - 1;
}

QString SimVhci::deviceName(int bus, int port) const
{
    return QStringLiteral("%1-%2").arg(busNumber(bus)).arg(port);
}

QString SimVhci::devicePath(int bus, int port) const
{
    const QString path = QStringLiteral("/sys/bus/usb/devices/") + deviceName(bus, port);
    return QFileInfo::exists(path) ? path : QString();
}

bool SimVhci::attach(int bus, int port, int fd, unsigned int devid, int speed, QString *error) const
{
    // Writes the line "port fd devid speed" to vhci_hcd.0's attach file, whichever bus is meant.
    const QByteArray line = QStringLiteral("%1 %2 %3 %4")
                                .arg(attachPort(bus, port))
                                .arg(fd)
                                .arg(devid)
                                .arg(speed)
                                .toLatin1();
    const QByteArray path = (controllerPath(0) + QStringLiteral("/attach")).toLocal8Bit();
    const int file = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const ssize_t written = ::write(file, line.constData(), std::size_t(line.size()));
    // errno is saved before close() can change it and restored for the caller; a partial write
    // counts as a failure too.
    const int writeError = errno;
    ::close(file);
    if (written != line.size()) {
        if (error)
            *error = QStringLiteral("attach \"%1\": %2").arg(QString::fromLatin1(line), QString::fromLocal8Bit(strerror(writeError)));
        errno = writeError;
        return false;
    }
    return true;
}

bool SimVhci::isAttached(int bus, int port) const
{
    // status (vhci_hcd.0's ports), status.1, ...: "hs  0030 006 ..." per port.
    const QString file = controllerPath(0) + (bus == 0 ? QStringLiteral("/status") : QStringLiteral("/status.%1").arg(bus));
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Rows are matched on the attach-file port number; an unreadable table or an unlisted port
    // means not attached.
    const int wanted = attachPort(bus, port);
    QTextStream lines(&status);
    while (!lines.atEnd()) {
        // simplified() collapses the column padding so split() yields one field per column; only
        // "hs" rows are considered.
        const QStringList fields = lines.readLine().simplified().split(QLatin1Char(' '));
        if (fields.size() < 3 || fields.at(0) != QLatin1String("hs"))
            continue;
        if (fields.at(1).toInt() == wanted)
            return fields.at(2).toInt() != FreePort;
    }
    return false;
}
