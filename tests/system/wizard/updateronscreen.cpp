// SPDX-License-Identifier: MIT
#include "updateronscreen.h"
#include "preload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

UpdaterOnScreen::UpdaterOnScreen(const QString &outputDir)
    : outputDir(outputDir)
{
}

UpdaterRun UpdaterOnScreen::run(const QString &name, const WizardWalk::Steps &steps, int limitMs)
{
    UpdaterRun result;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        result.failure = QStringLiteral("no X display (DISPLAY is not set)");
        return result;
    }
    QDir dir(outputDir);
    dir.mkpath(QStringLiteral("."));

    // Its own runtime folder: the single-instance lock of an updater from an
    // earlier run must not keep this one from starting.
    QTemporaryDir runtime;
    QProcessEnvironment environment = withoutPreload(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess updater;
    updater.setProcessEnvironment(environment);
    updater.setProcessChannelMode(QProcess::MergedChannels);
    updater.setStandardOutputFile(dir.filePath(name + QStringLiteral("-vorlane.log")));

    WizardWalk walk(display, outputDir, QStringLiteral(VORLANE_SOURCE_DIR), steps);

    QEventLoop loop;
    bool walkDone = false;
    bool killed = false;
    QObject::connect(&updater, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     [&](int code, QProcess::ExitStatus status) {
                         result.crashed = status != QProcess::NormalExit;
                         result.exitCode = result.crashed ? -1 : code;
                         walk.programEnded(result.exitCode);
                         if (walkDone)
                             loop.quit();
                     });
    QObject::connect(&walk, &QThread::finished, &loop, [&] {
        walkDone = true;
        if (updater.state() == QProcess::NotRunning) {
            loop.quit();
        } else {
            killed = true;
            updater.kill();
        }
    });
    // The walk's steps have limits of their own; this one is for the case
    // where a step waits on something that never comes and never ends.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        result.failure = QStringLiteral("the run outlived its limit of %1 s").arg(limitMs / 1000);
        killed = true;
        updater.kill();
    });

    QElapsedTimer clock;
    clock.start();
    updater.start(QStringLiteral(VORLANE_BINARY), QStringList());
    if (!updater.waitForStarted()) {
        result.failure = QStringLiteral("cannot start %1: %2").arg(QStringLiteral(VORLANE_BINARY), updater.errorString());
        return result;
    }
    walk.start();
    limit.start(limitMs);
    loop.exec();
    walk.wait();
    result.seconds = clock.elapsed() / 1000.0;
    result.walked = walk.succeeded();
    if (!result.walked && result.failure.isEmpty())
        result.failure = walk.failure();
    result.ended = !killed;
    return result;
}
