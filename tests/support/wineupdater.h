// SPDX-License-Identifier: MIT
#ifndef WINEUPDATER_H
#define WINEUPDATER_H

// vorlane.exe as a Windows user runs it (the portable folder the Windows
// build stages), under Wine on a virtual X server of its own: in a fresh
// prefix of its own (WineSession, the build's DLLs on Wine's path), or in
// one made elsewhere (a WineMachine's, with the simulated host-controller
// driver).
//
// Create or attach it after the simulated controller's testbed, in a
// process that runs under umockdev-wrapper: Wine, started from here, then
// reads the simulated hidraw nodes. The X server itself sees the real
// machine.

#include "updateronscreen.h"
#include "virtualscreen.h"
#include "winesession.h"

#include <QProcess>
#include <QString>

class WineUpdater : public UpdaterStart
{
public:
    // size as Xvfb takes it; the server starts with the first prefix.
    explicit WineUpdater(const QString &screenSize = QStringLiteral("1024x768x24"));
    WineUpdater(const WineUpdater &) = delete;
    WineUpdater &operator=(const WineUpdater &) = delete;

    // The X server (if not started yet) and a fresh prefix of its own;
    // false, with the reason, when either or the Windows build is missing.
    // Again after end(): a new prefix on the same screen.
    bool create();
    // The X server (if not started yet) and a prefix made elsewhere, used
    // until the next create() or attach(); it must outlive every start.
    bool attach(WineSession &session);
    QString lastError() const { return error; }

    // The portable folder and its vorlane.exe (VORLANE_WINDOWS_BUILD).
    static QString portableFolder();
    static QString programPath();
    // Another vorlane.exe from now on (a changed copy); empty: the
    // portable folder's.
    void setProgram(const QString &exe) { program = exe; }
    // Its debug lines on its standard error (WINEQT_FORCE_STDERR_LOGGING)
    // from now on. Off at first: timed runs do not log.
    void logDebugLines(bool on) { debugLines = on; }

    QString display() const override { return screen.display(); }
    WineSession &session() { return *wine; }

    // Starts vorlane.exe in its folder; owned by the session.
    QProcess *start(const QStringList &arguments = {});
    QProcess *begin(QString *problem) override;

    // Ends every Windows program and the wineserver of its own prefix, and
    // removes it; the X server stays until this object goes.
    void end() { own.end(); }

private:
    bool startScreen();

    const QString screenSize;
    VirtualScreen screen;
    WineSession own;
    WineSession *wine = &own;
    QString program;
    bool debugLines = false;
    QString error;
};

#endif // WINEUPDATER_H
