// SPDX-License-Identifier: MIT
#include "nativeupdater.h"
#include "preload.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {

// True only when chown succeeds, which changes the owner and the group together.
bool giveTo(const QString &path, uid_t uid, gid_t gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// Makes the updater start as user: what it needs, in the runtime folder
// and given to the user, and setpriv in front. An error message, or empty.
QString handOver(const QString &user, const QString &runtime, QProcessEnvironment &environment, QString &program,
                 QStringList &arguments)
{
    // getpwnam gives null for an unknown name, which turns into the error message below instead of
    // a start.
    const passwd *account = ::getpwnam(user.toLocal8Bit().constData());
    if (!account)
        return QStringLiteral("no user %1").arg(user);
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    // The build tree may lie where the user cannot reach it.
    const QString binary = QDir(runtime).filePath(QStringLiteral("vorlane"));
    // The copy comes first, then the ownership of the copy and of the folder; any step failing
    // gives the same message. QFile::copy never overwrites, so this relies on begin's folder being
    // fresh.
    if (!QFile::copy(program, binary) || !giveTo(binary, uid, gid) || !giveTo(runtime, uid, gid))
        return QStringLiteral("cannot hand the updater over to %1").arg(user);
    // Without XAUTHORITY nothing is copied and the variable stays unset.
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
    // setpriv takes numeric ids, e.g. uid 1000 gives --reuid=1000; after "--" the copied binary is
    // the command, not an option.
    arguments = QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                            QStringLiteral("--init-groups"), QStringLiteral("--"), binary};
    program = QStringLiteral("setpriv");
    return QString();
}

} // namespace

QString NativeUpdater::display() const
{
    return qEnvironmentVariable("DISPLAY");
}

QProcess *NativeUpdater::begin(QString *problem)
{
    // Dropped before the next line replaces runtime, so an earlier updater's process object goes
    // before its folder is removed.
    process.reset();
    runtime = std::make_unique<QTemporaryDir>();
    QProcessEnvironment environment = withoutPreload(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    // Without a Wayland display the updater has only the X display to use.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QString program = QStringLiteral(VORLANE_BINARY);
    QStringList arguments;
    // An empty user runs the build's own binary as the test itself.
    if (!asUser.isEmpty()) {
        *problem = handOver(asUser, runtime->path(), environment, program, arguments);
        // On failure process stays null and nullptr is returned, with problem holding the message.
        if (!problem->isEmpty())
            return nullptr;
    }
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    // Started but not waited on; NativeUpdater keeps ownership until the next begin.
    return process.get();
}
