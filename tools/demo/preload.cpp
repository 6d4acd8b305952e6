// SPDX-License-Identifier: MIT
#include "preload.h"
#include "simtestbed.h"

#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char Library[] = "libumockdev-preload.so.0";
constexpr char PreloadVariable[] = "LD_PRELOAD";
// Set before the restart, so that a library the loader refuses does not
// make us restart forever.
constexpr char RestartMark[] = "VORLANE_DEMO_RESTARTED";

// The loader takes both spaces and colons as separators; empty pieces are dropped.
QStringList preloadList(const QString &value)
{
    return value.split(QRegExp(QStringLiteral("[ :]")), Qt::SkipEmptyParts);
}

} // namespace

// Example: with LD_PRELOAD "libfoo.so" the program is re-executed with
// "libumockdev-preload.so.0:libfoo.so". execv replaces this process, so every line after it runs
// only when the exec fails, and errno gives the reason.
QString restartUnderPreload(char **argv)
{
    if (SimTestbed::inMockEnvironment())
        return QString();
    // The mark without the mock environment means the restart already happened and the library
    // still did not take effect.
    if (std::getenv(RestartMark))
        return QStringLiteral("%1 did not load; is umockdev installed?").arg(QLatin1String(Library));

    const QByteArray current = qgetenv(PreloadVariable);
    const QByteArray preload = current.isEmpty() ? QByteArray(Library) : QByteArray(Library) + ':' + current;
    setenv(PreloadVariable, preload.constData(), 1);
    setenv(RestartMark, "1", 1);
    execv("/proc/self/exe", argv);
    return QStringLiteral("cannot restart with %1: %2").arg(QLatin1String(Library), QString::fromLocal8Bit(std::strerror(errno)));
}

// The library is added only once and put first, and UMOCKDEV_DIR points the preloaded library at
// this testbed; the restart mark is not passed on to the child.
QProcessEnvironment withPreload(QProcessEnvironment environment, const QString &testbedRoot)
{
    QStringList list = preloadList(environment.value(QLatin1String(PreloadVariable)));
    if (!list.contains(QLatin1String(Library)))
        list.prepend(QLatin1String(Library));
    environment.insert(QLatin1String(PreloadVariable), list.join(QLatin1Char(':')));
    environment.insert(QStringLiteral("UMOCKDEV_DIR"), testbedRoot);
    environment.remove(QLatin1String(RestartMark));
    return environment;
}

// Only the library's own entries go; any other preloads stay, and the variable is dropped when
// nothing is left in it.
QProcessEnvironment withoutPreload(QProcessEnvironment environment)
{
    QStringList list = preloadList(environment.value(QLatin1String(PreloadVariable)));
    list.removeAll(QLatin1String(Library));
    if (list.isEmpty())
        environment.remove(QLatin1String(PreloadVariable));
    else
        environment.insert(QLatin1String(PreloadVariable), list.join(QLatin1Char(':')));
    environment.remove(QStringLiteral("UMOCKDEV_DIR"));
    environment.remove(QLatin1String(RestartMark));
    return environment;
}
