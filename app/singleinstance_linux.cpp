// SPDX-License-Identifier: MIT
#include "singleinstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &key)
    : key(key)
    , lock(-1)
{
}

SingleInstance::~SingleInstance()
{
    if (lock >= 0)
        ::close(static_cast<int>(lock)); // releases the lock
}

QString SingleInstance::lockPath(const QString &key)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only when the variable is set and names an existing folder;
    // otherwise the temporary path carries the user id, e.g. uid 1000 gives tmp/vorlane-1000.lock.
    if (!runtime.isEmpty() && QDir(QFile::decodeName(runtime)).exists())
        return QFile::decodeName(runtime) + QLatin1Char('/') + key + QStringLiteral(".lock");
    // No runtime folder: a per-user name in the temporary folder.
    return QDir::tempPath() + QLatin1Char('/') + key + QLatin1Char('-') + QString::number(::getuid())
           + QStringLiteral(".lock");
}

bool SingleInstance::acquire()
{
    // Once held, further calls return true without opening the file again.
    if (lock >= 0)
        return true;
    const QByteArray path = QFile::encodeName(lockPath(key));
    // O_NOFOLLOW refuses the path if it is a symbolic link; O_CLOEXEC keeps the descriptor, and so
    // the lock, from passing to programs this process runs.
    const int opened = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (opened < 0)
        return true;
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another process holds it; any other flock error returns true and
        // the program runs unguarded.
        const bool held = errno == EWOULDBLOCK;
        ::close(opened);
        return !held;
    }
    // Kept open for the object's life: closing it would drop the lock.
    lock = opened;
    return true;
}
