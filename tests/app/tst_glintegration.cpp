// SPDX-License-Identifier: MIT
// The real program on a real X server (Xvfb, Qt's xcb platform) leaves Qt's
// OpenGL integration unloaded, and with it the GL driver, unless the user
// asks for one. Each copy runs on an empty simulated machine, so that its
// status poll touches no real device, with a private runtime folder.

#include "preload.h"
#include "simtestbed.h"
#include "virtualscreen.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int WindowLimitMs = 20000;
constexpr char GlVariable[] = "QT_XCB_GL_INTEGRATION";

// The xcb GL integration plugins the process has mapped, by file name.
QStringList glIntegrationsLoaded(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(cannot read %1)").arg(maps.fileName())};
    const QRegularExpression plugin(QStringLiteral("/xcbglintegrations/(\\S+)$"));
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch match = plugin.match(QString::fromLocal8Bit(line));
        if (match.hasMatch() && !found.contains(match.captured(1)))
            found << match.captured(1);
    }
    return found;
}

} // namespace

class GlIntegrationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadedOnlyWhenAskedFor_data();
    void loadedOnlyWhenAskedFor();

private:
    VirtualScreen screen;
};

void GlIntegrationTest::initTestCase()
{
    QVERIFY2(screen.start(withoutPreload(QProcessEnvironment::systemEnvironment())), qPrintable(screen.lastError()));
}

void GlIntegrationTest::loadedOnlyWhenAskedFor_data()
{
    QTest::addColumn<QByteArray>("setting");    // null: not set at all
    QTest::addColumn<QStringList>("loaded");

    QTest::newRow("not set") << QByteArray() << QStringList();
    QTest::newRow("set empty") << QByteArray("") << QStringList();
    QTest::newRow("glx asked for") << QByteArray("xcb_glx") << QStringList{QStringLiteral("libqxcb-glx-integration.so")};
    QTest::newRow("egl asked for") << QByteArray("xcb_egl") << QStringList{QStringLiteral("libqxcb-egl-integration.so")};
    QTest::newRow("none asked for") << QByteArray("none") << QStringList();
}

// Qt loads the integration when it creates the first native window, so
// once the connect prompt is on the screen the question is settled.
void GlIntegrationTest::loadedOnlyWhenAskedFor()
{
    QFETCH(QByteArray, setting);
    QFETCH(QStringList, loaded);

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    SimTestbed machine;
    machine.addBus(1);

    QProcessEnvironment environment = screen.programEnvironment(QProcessEnvironment::systemEnvironment(), runtime.path());
    environment.remove(QLatin1String(GlVariable));
    if (!setting.isNull())
        environment.insert(QLatin1String(GlVariable), QString::fromLatin1(setting));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(UMOCKDEV_WRAPPER), {QStringLiteral(VORLANE_BINARY)});
    QVERIFY(program.waitForStarted());

    QProcess search;
    search.setProcessEnvironment(withoutPreload(environment));
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(program.processId())});
    const bool found = search.waitForFinished(WindowLimitMs) && search.exitCode() == 0;
    const QStringList mapped = glIntegrationsLoaded(program.processId());
    search.kill();
    search.waitForFinished();
    program.kill();
    program.waitForFinished();

    QVERIFY2(found, "the connect prompt never came on the screen");
    QCOMPARE(mapped, loaded);
}

QTEST_GUILESS_MAIN(GlIntegrationTest)
#include "tst_glintegration.moc"
