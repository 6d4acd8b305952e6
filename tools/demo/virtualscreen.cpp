// SPDX-License-Identifier: MIT
#include "virtualscreen.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

// Upper bounds for Xvfb to come up and to stop, and for each xrdb run.
constexpr int ServerStartMs = 15000;
constexpr int ServerStopMs = 5000;
constexpr int ToolMs = 15000;
constexpr int DesktopDpi = 96;

} // namespace

// The server first gets a polite terminate request; it is killed only if it is still running after
// ServerStopMs.
VirtualScreen::~VirtualScreen()
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    if (!server.waitForFinished(ServerStopMs)) {
        server.kill();
        server.waitForFinished();
    }
}

// -displayfd 1 makes Xvfb pick a free display number itself and write it to its standard output,
// which is read below; -nolisten tcp keeps it to local connections.
bool VirtualScreen::start(const QProcessEnvironment &environment, const QString &size)
{
    server.setProcessEnvironment(environment);
    // -noreset: the server keeps its resources (Xft.dpi) when the last
    // client leaves.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), size, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                          QStringLiteral("-noreset")});
    if (!server.waitForStarted(ServerStartMs)) {
        error = QStringLiteral("cannot start Xvfb: %1").arg(server.errorString());
        return false;
    }
    // Xvfb writes the display number it took, then a newline.
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // All the reads share a single ServerStartMs deadline, since each wait gets only the time
    // still left; output may come in pieces, so reading goes on until the newline has arrived.
    while (!answer.contains('\n')) {
        const int left = ServerStartMs - int(clock.elapsed());
        if (left <= 0 || !server.waitForReadyRead(left)) {
            error = QStringLiteral("Xvfb did not come up: %1")
                        .arg(QString::fromLocal8Bit(server.readAllStandardError()).trimmed());
            return false;
        }
        answer += server.readAllStandardOutput();
    }
    bool ok = false;
    // Example: an answer of "99\n" gives the display ":99".
    const int number = answer.trimmed().toInt(&ok);
    if (!ok) {
        error = QStringLiteral("Xvfb named no display: %1").arg(QString::fromLocal8Bit(answer));
        return false;
    }
    displayName = QStringLiteral(":%1").arg(number);
    // toolEnvironment is the caller's environment with DISPLAY set to this server; it is used by
    // xrdb.
    toolEnvironment = environment;
    toolEnvironment.insert(QStringLiteral("DISPLAY"), displayName);
    // start fails if the dpi cannot be set.
    return setDpi(DesktopDpi);
}

// xrdb -merge reads the resource from its standard input; closing that input lets it finish. The
// setting reaches only programs that start afterwards.
bool VirtualScreen::setDpi(int dpi)
{
    QProcess xrdb;
    xrdb.setProcessEnvironment(toolEnvironment);
    xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-merge")});
    if (!xrdb.waitForStarted(ToolMs)) {
        error = QStringLiteral("cannot start xrdb (Debian package x11-xserver-utils): %1").arg(xrdb.errorString());
        return false;
    }
    xrdb.write(QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1());
    xrdb.closeWriteChannel();
    // A timeout, a crash and a nonzero exit all count as failure; the kill ends an xrdb that is
    // still running after the timeout.
    if (!xrdb.waitForFinished(ToolMs) || xrdb.exitStatus() != QProcess::NormalExit || xrdb.exitCode() != 0) {
        error = QStringLiteral("xrdb could not set Xft.dpi: %1")
                    .arg(QString::fromLocal8Bit(xrdb.readAllStandardError()).trimmed());
        xrdb.kill();
        xrdb.waitForFinished();
        return false;
    }
    return true;
}

// Forcing xcb and dropping WAYLAND_DISPLAY keeps Qt from choosing a Wayland session on the host
// instead of this screen.
QProcessEnvironment VirtualScreen::programEnvironment(QProcessEnvironment base, const QString &runtimeDir) const
{
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.insert(QStringLiteral("DISPLAY"), displayName);
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return base;
}
