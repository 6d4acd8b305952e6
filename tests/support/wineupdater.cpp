// SPDX-License-Identifier: MIT
#include "wineupdater.h"

#include <QFileInfo>

bool WineUpdater::create(const QString &screenSize)
{
    if (!QFileInfo::exists(programPath())) {
        error = QStringLiteral("no %1: run tools/windows/build.sh (VORLANE_WINDOWS_BUILD)").arg(programPath());
        return false;
    }
    if (screen.display().isEmpty()) {
        QProcessEnvironment real = QProcessEnvironment::systemEnvironment();
        real.remove(QStringLiteral("LD_PRELOAD"));
        if (!screen.start(real, screenSize)) {
            error = screen.lastError();
            return false;
        }
    }
    if (!wine.create() || !wine.useWindowsBuild()) {
        error = wine.lastError();
        return false;
    }
    wine.setDisplay(screen.display());
    return true;
}

QString WineUpdater::programPath()
{
    return WineSession::windowsBuild() + QStringLiteral("/dist/vorlane-" VORLANE_VERSION "/vorlane.exe");
}

QProcess *WineUpdater::start(const QStringList &arguments)
{
    return wine.start(programPath(), arguments);
}
