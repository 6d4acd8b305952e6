// SPDX-License-Identifier: MIT
#include "updateronscreen.h"
#include "preload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

namespace {

// True only when chown reports success.
bool giveTo(const QString &path, uid_t uid, gid_t gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// Makes the updater start as user: what it needs, in the runtime folder
// and given to the user, and setpriv in front. An error message, or empty.
QString handOver(const QString &user, const QString &runtime, QProcessEnvironment &environment, QString &program,
                 QStringList &arguments)
{
    const passwd *account = ::getpwnam(user.toLocal8Bit().constData());
    if (!account)
        return QStringLiteral("no user %1").arg(user);
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    // The build tree may lie where the user cannot reach it.
    const QString binary = QDir(runtime).filePath(QStringLiteral("vorlane"));
    // QFile::copy refuses an existing target, so this depends on the temporary folder being new
    // for every run.
    if (!QFile::copy(program, binary) || !giveTo(binary, uid, gid) || !giveTo(runtime, uid, gid))
        return QStringLiteral("cannot hand the updater over to %1").arg(user);
    const QString cookie = environment.value(QStringLiteral("XAUTHORITY"));
    if (!cookie.isEmpty()) {
        const QString own = QDir(runtime).filePath(QStringLiteral("Xauthority"));
        if (!QFile::copy(cookie, own) || !giveTo(own, uid, gid))
            return QStringLiteral("cannot hand the X server's cookie over to %1").arg(user);
        environment.insert(QStringLiteral("XAUTHORITY"), own);
    }
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("USER"), user);
    environment.insert(QStringLiteral("LOGNAME"), user);
    arguments = QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                            QStringLiteral("--init-groups"), QStringLiteral("--"), binary};
    program = QStringLiteral("setpriv");
    return QString();
}

} // namespace

// Only keeps the output folder; run creates it on demand.
UpdaterOnScreen::UpdaterOnScreen(const QString &outputDir)
    : outputDir(outputDir)
{
}

UpdaterRun UpdaterOnScreen::run(const QString &name, const WizardWalk::Steps &steps, int limitMs)
{
    UpdaterRun result;
    const QString display = qEnvironmentVariable("DISPLAY");
    // Nothing is started without a display, and the failure is reported through the result alone.
    if (display.isEmpty()) {
        result.failure = QStringLiteral("no X display (DISPLAY is not set)");
        return result;
    }
    QDir dir(outputDir);
    // Creates the output folder and any parents; the result is not checked, so a failure shows up
    // later as missing log files.
    dir.mkpath(QStringLiteral("."));

    // Its own runtime folder: the single-instance lock of an updater from an
    // earlier run must not keep this one from starting.
    QTemporaryDir runtime;
    QProcessEnvironment environment = withoutPreload(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QString program = QStringLiteral(VORLANE_BINARY);
    QStringList arguments;
    if (!asUser.isEmpty()) {
        const QString problem = handOver(asUser, runtime.path(), environment, program, arguments);
        if (!problem.isEmpty()) {
            result.failure = problem;
            return result;
        }
    }

    // Declared after runtime, so this process object is destroyed before the folder it runs in is
    // removed.
    QProcess updater;
    updater.setProcessEnvironment(environment);
    updater.setProcessChannelMode(QProcess::MergedChannels);
    // The merged output goes to a file named after the case, e.g. "success" gives
    // success-vorlane.log.
    updater.setStandardOutputFile(dir.filePath(name + QStringLiteral("-vorlane.log")));

    WizardWalk walk(display, outputDir, QStringLiteral(VORLANE_SOURCE_DIR), steps);

    QEventLoop loop;
    bool walkDone = false;
    bool killed = false;
    // A crash gives exit code -1. The loop only quits here once the walk has finished; otherwise
    // the walk's handler ends it.
    QObject::connect(&updater, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     [&](int code, QProcess::ExitStatus status) {
                         result.crashed = status != QProcess::NormalExit;
                         result.exitCode = result.crashed ? -1 : code;
                         walk.programEnded(result.exitCode);
                         if (walkDone)
                             loop.quit();
                     });
    // If the updater outlives the walk it is killed, and its finished signal then quits the loop
    // because walkDone is already set.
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
    // Killing does not end the loop by itself: the loop ends once the walk's thread has finished
    // too, whichever comes first.
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        result.failure = QStringLiteral("the run outlived its limit of %1 s").arg(limitMs / 1000);
        killed = true;
        updater.kill();
    });

    QElapsedTimer clock;
    clock.start();
    updater.start(program, arguments);
    // If the start fails, the walk is never started and the limit timer never runs.
    if (!updater.waitForStarted()) {
        result.failure = QStringLiteral("cannot start %1: %2").arg(program, updater.errorString());
        return result;
    }
    walk.start();
    limit.start(limitMs);
    loop.exec();
    // The loop only quits after the walk's thread has finished, so this wait returns at once.
    walk.wait();
    // Counted from just before the start, e.g. 95400 ms gives 95.4 seconds.
    result.seconds = clock.elapsed() / 1000.0;
    result.walked = walk.succeeded();
    // A limit message set earlier is kept over the walk's own failure.
    if (!result.walked && result.failure.isEmpty())
        result.failure = walk.failure();
    // False whenever the walk's end or the limit had to kill the updater, even if it would have
    // exited by itself.
    result.ended = !killed;
    return result;
}
