// SPDX-License-Identifier: MIT
// Only one copy of the real program runs per user, and a copy that died
// without cleaning up locks nobody out. The copies run headless, each test
// with a private runtime folder, and on an empty simulated machine so that
// their status poll touches no real device.

#include "singleinstance.h"
#include "simtestbed.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether some process holds the program's lock (we try to take it).
void stop(QProcess &copy)
{
    copy.kill();
    copy.waitForFinished(5000);
}

bool lockHeld()
{
    const QByteArray path = QFile::encodeName(SingleInstance::lockPath(QStringLiteral("vorlane")));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondCopyLeavesAtOnce();
    void killedCopyLocksNobodyOut();

private:
    void start(QProcess &copy);

    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<SimTestbed> machine;
    QByteArray savedRuntime;
};

void SingleInstanceTest::init()
{
    runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime->isValid());
    savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Ours and the copies': lockPath() reads it too.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    machine = std::make_unique<SimTestbed>();
    QVERIFY(!lockHeld());
}

void SingleInstanceTest::cleanup()
{
    machine.reset();
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    runtime.reset();
}

void SingleInstanceTest::start(QProcess &copy)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy.start(QStringLiteral(UMOCKDEV_WRAPPER), {QStringLiteral(VORLANE_BINARY)});
}

void SingleInstanceTest::secondCopyLeavesAtOnce()
{
    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lockHeld(), 10000);

    QProcess second;
    QElapsedTimer clock;
    clock.start();
    start(second);
    QVERIFY(second.waitForFinished(5000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));

    // The first is not disturbed.
    QVERIFY(!first.waitForFinished(500));
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(lockHeld());
    stop(first);
}

void SingleInstanceTest::killedCopyLocksNobodyOut()
{
    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lockHeld(), 10000);
    first.kill();   // SIGKILL: no destructor, no cleanup
    QVERIFY(first.waitForFinished(5000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);

    QProcess next;
    start(next);
    QVERIFY(next.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lockHeld(), 10000);
    QVERIFY(!next.waitForFinished(1000));
    QCOMPARE(next.state(), QProcess::Running);
    stop(next);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
