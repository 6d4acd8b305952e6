// SPDX-License-Identifier: MIT
#ifndef VIRTUALSCREEN_H
#define VIRTUALSCREEN_H

// A virtual X server (Xvfb) of our own on the first free display number,
// for running the real program on Qt's xcb platform where there is no
// screen. The server must see the real machine: start it with an
// environment that has no umockdev preload in it.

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
    // ":N" once started.
    QString display() const { return displayName; }
    QString lastError() const { return error; }

private:
    QProcess server;
    QString displayName;
    QString error;
};

#endif // VIRTUALSCREEN_H
