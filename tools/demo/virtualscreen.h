// SPDX-License-Identifier: MIT
#ifndef VIRTUALSCREEN_H
#define VIRTUALSCREEN_H

// A virtual X server (Xvfb) of our own on the first free display number,
// for running the real program on Qt's xcb platform where there is no
// screen. The server must see the real machine: start it with an
// environment that has no umockdev preload in it.
//
// Its logical dpi is set as desktops set it (Xft.dpi), 96 (100 %) unless
// asked otherwise: Xvfb's own 100 dpi would scale every window by 1.04.

#include <QProcess>
#include <QString>

class VirtualScreen
{
public:
    VirtualScreen() = default;
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    // size as Xvfb takes it: WIDTHxHEIGHTxDEPTH.
    bool start(const QProcessEnvironment &environment, const QString &size = QStringLiteral("1280x1024x24"));
    // Xft.dpi for the programs started from now on (96 is 100 %, 144 150 %).
    bool setDpi(int dpi);
    // ":N" once started.
    QString display() const { return displayName; }
    // base made into the environment of a program shown on this screen
    // through Qt's xcb platform, with its own runtime folder (so that
    // another copy's single-instance lock cannot keep it from starting).
    QProcessEnvironment programEnvironment(QProcessEnvironment base, const QString &runtimeDir) const;
    QString lastError() const { return error; }

private:
    QProcess server;
    QProcessEnvironment toolEnvironment;
    QString displayName;
    QString error;
};

#endif // VIRTUALSCREEN_H
