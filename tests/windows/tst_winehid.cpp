// SPDX-License-Identifier: MIT
// hidapi's Windows backend as the Windows program carries it (with its
// SetupAPI enumeration for where cfgmgr32 cannot list devices), under Wine,
// above the simulated controller: Wine's winebus.sys reads the simulated
// hidraw nodes, hid.dll and hidapi sit on top, and a small Windows program
// (hidprobe.exe) finds both identities with hid_open and exchanges reports.
// This side checks what the device received and answered.

#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"
#include "winesession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

using Identity = SimController::Identity;
constexpr int ProbeLimitMs = 90000;
constexpr quint8 FirmwareVersion = 0x10;
constexpr int BlockSize = 256;
constexpr int BlockData = 9;

QString probePath()
{
    return WineSession::windowsBuild() + QStringLiteral("/tests/windows/hidprobe.exe");
}

// The bootloader command the probe sends, as the device must receive it.
QByteArray command(quint8 id, quint8 code, quint8 block)
{
    QByteArray report(SimBootloader::ReportLength, '\0');
    report[0] = char(id);
    report[1] = char(code);
    report[2] = char(block);
    report.replace(3, 6, QByteArray::fromHex("000100010000"));
    return report;
}

QByteArray blockData(int seed)
{
    QByteArray data(BlockSize, '\0');
    for (int b = 0; b < BlockSize; ++b)
        data[b] = char(seed + b * 7);
    return data;
}

} // namespace

class WineHidTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bothIdentitiesThroughHidOpen();
};

void WineHidTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY2(QFileInfo::exists(probePath()),
             qPrintable(QStringLiteral("no %1: run tools/windows/build.sh (VORLANE_WINDOWS_BUILD)").arg(probePath())));
}

void WineHidTest::bothIdentitiesThroughHidOpen()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    SimController controller(testbed, tree.log());
    const QString bus = tree.addBus(1);
    controller.plugIn(Identity::Bootloader, bus, 1);
    controller.plugIn(Identity::NormalMode, bus, 2);
    // Wine reads the node all the time and hands a report only to handles
    // open when it arrives: keep one coming, as the controller streams them.
    QTimer reports;
    connect(&reports, &QTimer::timeout, [&controller] {
        if (controller.hid(Identity::NormalMode).waitingInputReports() == 0)
            controller.sendVersionReport(FirmwareVersion);
    });
    reports.start(10);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString resultFile = dir.filePath(QStringLiteral("hidprobe.txt"));
    const int block = 37;
    const int seed = 11;

    WineSession wine;
    QVERIFY2(wine.create(), qPrintable(wine.lastError()));
    QVERIFY2(wine.useWindowsBuild(), qPrintable(wine.lastError()));
    QProcess *probe = wine.start(probePath(),
                                 {WineSession::windowsPath(resultFile), QString::number(block), QString::number(seed)});
    // The device's handlers and the report timer need this thread's loop.
    QSignalSpy finished(probe, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    QVERIFY2(finished.wait(ProbeLimitMs), "hidprobe.exe did not end in time");
    reports.stop();

    QFile result(resultFile);
    const QByteArray lines = result.open(QIODevice::ReadOnly) ? result.readAll().replace('\r', "") : QByteArray("(no result file)");
    const QByteArray context = "hidprobe.exe said:\n" + lines + "\nstderr:\n" + probe->readAllStandardError().right(2000);
    QVERIFY2(probe->exitStatus() == QProcess::NormalExit && probe->exitCode() == 0, context.constData());
    QVERIFY2(lines.contains("DONE passed"), context.constData());

    // What the bootloader received, byte for byte, and what it answered.
    const QByteArray data = blockData(seed);
    QByteArray write = command(0x01, 0xA8, block);
    write.replace(BlockData, BlockSize, data);
    const QVector<QByteArray> expectedSends{command(0x01, 0xA7, 0xFF), write, command(0x02, 0xAA, block),
                                            command(0x02, 0xA9, 0)};
    const QVector<SimHidExchange> sends = controller.bootloader().sends();
    QCOMPARE(sends.size(), expectedSends.size());
    for (int i = 0; i < sends.size(); ++i) {
        QVERIFY2(!sends.at(i).failed(), qPrintable(QStringLiteral("send %1 failed").arg(i)));
        QCOMPARE(sends.at(i).report.toHex(), expectedSends.at(i).toHex());
    }
    const QVector<SimHidExchange> requests = controller.bootloader().requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).reportId(), quint8(0x01));
    QCOMPARE(requests.at(0).length, SimBootloader::ReportLength);
    QCOMPARE(requests.at(0).answer.mid(1, BlockSize).toHex(), data.toHex());
    QCOMPARE(controller.bootloader().flash().mid(block * BlockSize, BlockSize).toHex(), data.toHex());
    QVERIFY(!controller.bootloader().isSessionOpen());

    // The normal-mode input report as the device sent it: hidapi takes
    // away the 0 Windows puts before the data of a device without ids.
    const QByteArray expectedInput = SimController::versionReport(FirmwareVersion);
    QByteArray input;
    for (const QByteArray &line : lines.split('\n'))
        if (line.startsWith("INPUT "))
            input = QByteArray::fromHex(line.mid(6).replace(' ', ""));
    QCOMPARE(input.toHex(), expectedInput.toHex());
}

QTEST_GUILESS_MAIN(WineHidTest)
#include "tst_winehid.moc"
