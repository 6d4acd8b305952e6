// SPDX-License-Identifier: MIT
#ifndef NATIVEUPDATER_H
#define NATIVEUPDATER_H

// The real vorlane binary of the build, started on the X display this
// program was given (DISPLAY) on Qt's xcb platform, with a runtime folder
// of its own each time: the single-instance lock of an updater from an
// earlier run must not keep the next one from starting.

#include "updateronscreen.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class NativeUpdater : public UpdaterStart
{
public:
    // Later starts as this user, not root (empty: root again): a copy of
    // the binary the user may run, the X server's cookie handed over, the
    // runtime folder the user's own.
    void runAs(const QString &user) { asUser = user; }

    QString display() const override;
    QProcess *begin(QString *problem) override;

private:
    QString asUser;
    // Declared after its folder, so that the process goes first.
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<QProcess> process;
};

#endif // NATIVEUPDATER_H
