// SPDX-License-Identifier: MIT
#include "updateronscreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

UpdaterOnScreen::UpdaterOnScreen(UpdaterStart &start, const QString &outputDir)
    : start(start)
    , outputDir(outputDir)
{
}

// Returns early with only a failure when there is no display or the starter gives no process.
// Otherwise it starts the walk once the program has started, runs a local event loop until both
// the walk's thread and the program have ended, then fills in the time, the walk's outcome and the
// program's output.
UpdaterRun UpdaterOnScreen::run(const QString &name, const WizardWalk::Steps &steps, int limitMs)
{
    UpdaterRun result;
    const QString display = start.display();
    if (display.isEmpty()) {
        result.failure = QStringLiteral("no X display");
        return result;
    }
    QDir dir(outputDir);
    dir.mkpath(QStringLiteral("."));

    // The walk is made before the program begins, but its thread is started only after
    // waitForStarted succeeds, so a program that never starts leaves no thread running.
    WizardWalk walk(display, outputDir, QStringLiteral(VORLANE_SOURCE_DIR), steps);
    QElapsedTimer clock;
    clock.start();
    QString problem;
    QProcess *updater = start.begin(&problem);
    if (!updater) {
        result.failure = problem;
        return result;
    }

    QEventLoop loop;
    bool walkDone = false;
    bool killed = false;
    // Quits the loop only if the walk has already finished; otherwise the walk's thread is still
    // running, and its own finished handler quits once it sees the program is not running. A crash
    // is reported as exit code -1.
    QObject::connect(updater, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     [&](int code, QProcess::ExitStatus status) {
                         result.crashed = status != QProcess::NormalExit;
                         result.exitCode = result.crashed ? -1 : code;
                         walk.programEnded(result.exitCode);
                         if (walkDone)
                             loop.quit();
                     });
    // If the program is still running when the walk ends, it is killed, and its finished signal
    // then quits the loop because walkDone is set. Setting killed makes result.ended false.
    QObject::connect(&walk, &QThread::finished, &loop, [&] {
        walkDone = true;
        if (updater->state() == QProcess::NotRunning) {
            loop.quit();
        } else {
            killed = true;
            updater->kill();
        }
    });
    // The walk's steps have limits of their own; this one is for the case
    // where a step waits on something that never comes and never ends.
    QTimer limit;
    limit.setSingleShot(true);
    // Kills only the program. Because walkDone is still false, the finished handler does not quit,
    // so the loop ends only when the walk's thread also finishes and finds the program not
    // running.
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        result.failure = QStringLiteral("the run outlived its limit of %1 s").arg(limitMs / 1000);
        killed = true;
        updater->kill();
    });

    if (!updater->waitForStarted()) {
        result.failure = QStringLiteral("cannot start %1: %2").arg(updater->program(), updater->errorString());
        return result;
    }
    walk.start();
    limit.start(limitMs);
    loop.exec();
    // Joins the walk's thread before its result is read.
    walk.wait();
    result.seconds = clock.elapsed() / 1000.0;
    result.walked = walk.succeeded();
    // A failure already set by the time limit is kept in place of the walk's own reason.
    if (!result.walked && result.failure.isEmpty())
        result.failure = walk.failure();
    result.ended = !killed;

    // Standard error comes first, then standard output, joined whole rather than interleaved in
    // the order written.
    const QByteArray output = updater->readAllStandardError() + updater->readAllStandardOutput();
    QFile log(dir.filePath(name + QStringLiteral("-vorlane.log")));
    if (log.open(QIODevice::WriteOnly))
        log.write(output);
    for (const QByteArray &line : output.split('\n'))
        result.log << QString::fromLocal8Bit(line).trimmed();
    return result;
}
