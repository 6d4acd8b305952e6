// SPDX-License-Identifier: MIT
#ifndef WINEUPDATER_H
#define WINEUPDATER_H

// vorlane.exe as a Windows user runs it (the portable folder the Windows
// build stages), under Wine on a virtual X server of its own, in a fresh
// prefix (WineSession) with the build's DLLs on Wine's path.
//
// Create it after the simulated controller's testbed, in a process that
// runs under umockdev-wrapper: Wine, started from here, then reads the
// simulated hidraw nodes. The X server itself sees the real machine.

#include "virtualscreen.h"
#include "winesession.h"

#include <QProcess>
#include <QString>

class WineUpdater
{
public:
    WineUpdater() = default;
    WineUpdater(const WineUpdater &) = delete;
    WineUpdater &operator=(const WineUpdater &) = delete;

    // The X server (if not started yet) and a fresh prefix; false, with the
    // reason, when either or the Windows build is missing. Again after
    // end(): a new prefix on the same screen.
    bool create(const QString &screenSize = QStringLiteral("1024x768x24"));
    QString lastError() const { return error; }

    // vorlane.exe in the portable folder (VORLANE_WINDOWS_BUILD).
    static QString programPath();
    QString display() const { return screen.display(); }
    WineSession &session() { return wine; }

    // Starts vorlane.exe in its folder; owned by the session.
    QProcess *start(const QStringList &arguments = {});

    // Ends every Windows program and the prefix's wineserver, and removes
    // the prefix; the X server stays until this object goes.
    void end() { wine.end(); }

private:
    VirtualScreen screen;
    WineSession wine;
    QString error;
};

#endif // WINEUPDATER_H
