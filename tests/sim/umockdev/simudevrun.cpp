// SPDX-License-Identifier: MIT
#include "simudevrun.h"
#include "simfsidentity.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace {

// Every file this helper writes lives under this folder, which after isolate() sits on the
// process's private tmpfs /run rather than on the machine's own /run.
const QString RunDir = QStringLiteral("/run/udev");
const QString ControlFile = QStringLiteral("/run/udev/control");
const QString QueueFile = QStringLiteral("/run/udev/queue");

// Makes the file either exist with exactly content or not exist; removing a file that is already
// absent counts as success, and a write counts only when every byte of content went out.
bool setFile(const QString &path, bool present, const QByteArray &content = QByteArray())
{
    // The guard lives until return, so both the removal and the write happen while it is in force.
    const SimFsIdentity system;
    if (!present)
        return !QFile::exists(path) || QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

QString SimUdevRun::isolate()
{
    // The namespace belongs to the calling thread, so threads started before this call keep seeing
    // the machine's mounts.
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount namespace of its own: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    // Nothing mounted here may reach the machine's own tree.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return QStringLiteral("no /run of its own: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    // mkpath creates /run/udev and /run/udev/data in one go; setHandled writes its entries into
    // data.
    if (!QDir().mkpath(RunDir + QStringLiteral("/data")))
        return QStringLiteral("cannot make %1").arg(RunDir);
    return QString();
}

bool SimUdevRun::setRunning(bool running)
{
    return setFile(ControlFile, running);
}

bool SimUdevRun::setQueueBusy(bool busy)
{
    return setFile(QueueFile, busy);
}

bool SimUdevRun::setHandled(const QString &syspath, bool handled)
{
    // udev names the entry after the node's device number, "dev" in sysfs.
    QFile dev(syspath + QStringLiteral("/dev"));
    // The isEmpty test comes first and short-circuits the open, because an empty syspath would
    // make the path plain "/dev".
    if (syspath.isEmpty() || !dev.open(QIODevice::ReadOnly))
        return false;
    const QByteArray number = dev.readAll().trimmed();
    if (number.isEmpty())
        return false;
    // The entry name comes from the trimmed contents of the "dev" attribute: a file holding
    // "244:0\n" gives /run/udev/data/c244:0.
    return setFile(RunDir + QStringLiteral("/data/c") + QString::fromLatin1(number), handled,
                   QByteArrayLiteral("I:1000000\nG:uaccess\nQ:uaccess\nV:1\n"));
}
