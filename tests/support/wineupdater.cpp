// SPDX-License-Identifier: MIT
#include "wineupdater.h"

#include <QFileInfo>

WineUpdater::WineUpdater(const QString &screenSize)
    : screenSize(screenSize)
{
}

// Fails when the portable build's vorlane.exe is missing. The X server is started only once per
// object, with LD_PRELOAD removed so that it sees the real machine.
bool WineUpdater::startScreen()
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
    return true;
}

bool WineUpdater::create()
{
    // Set before anything can fail, so session() refers to the object's own session even after a
    // failed create().
    wine = &own;
    if (!startScreen())
        return false;
    // useWindowsBuild runs only when the prefix was made, and either failure's reason comes from
    // the own session.
    if (!own.create() || !own.useWindowsBuild()) {
        error = own.lastError();
        return false;
    }
    own.setDisplay(screen.display());
    return true;
}

bool WineUpdater::attach(WineSession &session)
{
    // The session is used as given: its search path and variables are left to whoever made it.
    wine = &session;
    if (!startScreen())
        return false;
    session.setDisplay(screen.display());
    return true;
}

QString WineUpdater::portableFolder()
{
    // VORLANE_VERSION is pasted into the literal at compile time, giving the build folder +
    // "/dist/vorlane-" + version.
    return WineSession::windowsBuild() + QStringLiteral("/dist/vorlane-" VORLANE_VERSION);
}

QString WineUpdater::programPath()
{
    return portableFolder() + QStringLiteral("/vorlane.exe");
}

QProcess *WineUpdater::start(const QStringList &arguments)
{
    QProcessEnvironment variables;
    if (debugLines)
        variables.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    // An exe set with setProgram replaces the portable folder's, and the debug-lines variable
    // applies to this start alone.
    return wine->start(program.isEmpty() ? programPath() : program, arguments, variables);
}

QProcess *WineUpdater::begin(QString *)
{
    // problem is never set. WineSession::start always returns a process, so a program that cannot
    // start shows up at waitForStarted in the run.
    return start();
}
