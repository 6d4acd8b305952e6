// SPDX-License-Identifier: MIT
// The real program on a real X server (Xvfb, Qt's xcb platform) at the
// display scales desktops set through Xft.dpi: its first window, the
// connect prompt (400 x 300 in the form), comes up grown by the display's
// own factor, and the user's own Qt scaling settings win over the
// program's. A picture of the prompt per case is kept in the build tree.

#include "preload.h"
#include "simtestbed.h"
#include "virtualscreen.h"
#include "xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

constexpr int WindowLimitMs = 20000;
constexpr int PollMs = 50;
const QString PromptTitle = QStringLiteral("Velmar Kestrine Conroller Firmware Updater");

// The user's own settings; none is inherited from the test's environment.
const QStringList UserSettings = {QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"),
                                  QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"),
                                  QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY"), QStringLiteral("QT_FONT_DPI"),
                                  QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("QT_DEVICE_PIXEL_RATIO")};

} // namespace

class DisplayScalingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void promptSize_data();
    void promptSize();

private:
    VirtualScreen screen;
};

void DisplayScalingTest::initTestCase()
{
    QVERIFY2(screen.start(withoutPreload(QProcessEnvironment::systemEnvironment())), qPrintable(screen.lastError()));
    QVERIFY(QDir().mkpath(QStringLiteral(PICTURE_DIR)));
}

void DisplayScalingTest::promptSize_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QStringList>("settings");   // NAME=VALUE of the user's
    QTest::addColumn<QSize>("size");

    // 96 dpi is 100 %; the factor is the display's own, not rounded.
    QTest::newRow("100 %") << 96 << QStringList() << QSize(400, 300);
    QTest::newRow("125 %") << 120 << QStringList() << QSize(500, 375);
    QTest::newRow("150 %") << 144 << QStringList() << QSize(600, 450);
    QTest::newRow("175 %") << 168 << QStringList() << QSize(700, 525);
    QTest::newRow("200 %") << 192 << QStringList() << QSize(800, 600);

    // Scaling switched off by the user.
    QTest::newRow("150 %, QT_ENABLE_HIGHDPI_SCALING=0") << 144 << QStringList{"QT_ENABLE_HIGHDPI_SCALING=0"} << QSize(400, 300);
    QTest::newRow("150 %, QT_AUTO_SCREEN_SCALE_FACTOR=0") << 144 << QStringList{"QT_AUTO_SCREEN_SCALE_FACTOR=0"} << QSize(400, 300);
    // Switched on by the user: the rounding is still the program's.
    QTest::newRow("150 %, QT_ENABLE_HIGHDPI_SCALING=1") << 144 << QStringList{"QT_ENABLE_HIGHDPI_SCALING=1"} << QSize(600, 450);
    // The user's own factor is the whole factor.
    QTest::newRow("100 %, QT_SCALE_FACTOR=2") << 96 << QStringList{"QT_SCALE_FACTOR=2"} << QSize(800, 600);
    QTest::newRow("150 %, QT_SCALE_FACTOR=1") << 144 << QStringList{"QT_SCALE_FACTOR=1"} << QSize(400, 300);
    // The user's rounding: Qt's whole-number rounding makes 144 dpi 2.0
    // and 120 dpi 1.0.
    QTest::newRow("150 %, QT_SCALE_FACTOR_ROUNDING_POLICY=Round")
        << 144 << QStringList{"QT_SCALE_FACTOR_ROUNDING_POLICY=Round"} << QSize(800, 600);
    QTest::newRow("125 %, QT_SCALE_FACTOR_ROUNDING_POLICY=Floor")
        << 120 << QStringList{"QT_SCALE_FACTOR_ROUNDING_POLICY=Floor"} << QSize(400, 300);
}

// The prompt is the first window the program shows; it is not shown again
// once found, so its size is settled when it appears.
void DisplayScalingTest::promptSize()
{
    QFETCH(int, dpi);
    QFETCH(QStringList, settings);
    QFETCH(QSize, size);

    QVERIFY2(screen.setDpi(dpi), qPrintable(screen.lastError()));
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    SimTestbed machine;
    machine.addBus(1);

    QProcessEnvironment environment = screen.programEnvironment(QProcessEnvironment::systemEnvironment(), runtime.path());
    for (const QString &name : UserSettings)
        environment.remove(name);
    for (const QString &setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(UMOCKDEV_WRAPPER), {QStringLiteral(VORLANE_BINARY)});
    QVERIFY(program.waitForStarted());

    XSession x(screen.display());
    QVERIFY2(x.isConnected(), qPrintable(x.lastError()));
    QVector<XWindow> found;
    QElapsedTimer clock;
    clock.start();
    while (found.isEmpty() && clock.elapsed() < WindowLimitMs && program.state() == QProcess::Running) {
        found = x.windows(PromptTitle);
        if (found.isEmpty())
            QThread::msleep(PollMs);
    }
    // Its first paint, for the picture.
    QThread::msleep(300);
    const QString picture = QDir(QStringLiteral(PICTURE_DIR)).filePath(
        QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_=]+")), QStringLiteral("_"))
        + QStringLiteral(".png"));
    const bool shot = !found.isEmpty() && x.grab(found.first(), picture);
    program.kill();
    program.waitForFinished();

    QVERIFY2(!found.isEmpty(), "the connect prompt never came on the screen");
    QVERIFY2(shot, qPrintable(x.lastError()));
    QCOMPARE(found.first().geometry.size(), size);
}

QTEST_GUILESS_MAIN(DisplayScalingTest)
#include "tst_displayscaling.moc"
