// SPDX-License-Identifier: MIT
#include "wineupdateronscreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

WineUpdaterOnScreen::WineUpdaterOnScreen(const QString &display, const QString &outputDir)
    : display(display)
    , outputDir(outputDir)
{
}

// Sets the display and forced debug logging on the session itself, so they stay for every program
// the session starts afterwards, not just this one. It then runs the program under the walk as
// UpdaterOnScreen does.
WineUpdaterRun WineUpdaterOnScreen::run(WineSession &wine, const QString &program, const QString &name,
                                        const WizardWalk::Steps &steps, int limitMs)
{
    WineUpdaterRun result;
    QDir dir(outputDir);
    dir.mkpath(QStringLiteral("."));
    wine.setDisplay(display);
    wine.setVariable(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));

    WizardWalk walk(display, outputDir, QStringLiteral(VORLANE_SOURCE_DIR), steps);
    QElapsedTimer clock;
    clock.start();
    // There is no display check here: the session always returns a process, and a start failure is
    // caught by waitForStarted below.
    QProcess *updater = wine.start(program);

    QEventLoop loop;
    bool walkDone = false;
    bool killed = false;
    // A crash is reported as exit code -1. The loop quits here only once the walk's thread has
    // finished.
    QObject::connect(updater, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     [&](int code, QProcess::ExitStatus status) {
                         result.crashed = status != QProcess::NormalExit;
                         result.exitCode = result.crashed ? -1 : code;
                         walk.programEnded(result.exitCode);
                         if (walkDone)
                             loop.quit();
                     });
    // Kills a program still running when the walk ends. Its finished signal then quits the loop,
    // and result.ended is false.
    QObject::connect(&walk, &QThread::finished, &loop, [&] {
        walkDone = true;
        if (updater->state() == QProcess::NotRunning) {
            loop.quit();
        } else {
            killed = true;
            updater->kill();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    // Kills only the program. The loop still waits for the walk's thread to finish before
    // quitting.
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        result.failure = QStringLiteral("the run outlived its limit of %1 s").arg(limitMs / 1000);
        killed = true;
        updater->kill();
    });

    if (!updater->waitForStarted()) {
        result.failure = QStringLiteral("cannot start %1: %2").arg(program, updater->errorString());
        return result;
    }
    walk.start();
    limit.start(limitMs);
    loop.exec();
    // The thread is joined before succeeded() and failure() are read.
    walk.wait();
    result.seconds = clock.elapsed() / 1000.0;
    result.walked = walk.succeeded();
    if (!result.walked && result.failure.isEmpty())
        result.failure = walk.failure();
    result.ended = !killed;

    // The captured standard error is written before standard output, not interleaved.
    const QByteArray output = updater->readAllStandardError() + updater->readAllStandardOutput();
    QFile log(dir.filePath(name + QStringLiteral("-vorlane.log")));
    if (log.open(QIODevice::WriteOnly))
        log.write(output);
    for (const QByteArray &line : output.split('\n'))
        result.log << QString::fromLocal8Bit(line).trimmed();
    return result;
}
