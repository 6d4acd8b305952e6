// SPDX-License-Identifier: MIT
// hidapi's Windows backend as the Windows program carries it (with its
// SetupAPI enumeration for where cfgmgr32 cannot list devices), under Wine,
// above the simulated controller: Wine's winebus.sys reads the simulated
// hidraw nodes, hid.dll and hidapi sit on top. Small Windows programs find
// the controller with hid_open and exchange reports: hidprobe.exe through
// hidapi alone, hidlayerprobe.exe through the program's own operations
// (hid/hidlayer.h). This side checks what the device received and
// answered.

#include "simmachine.h"
#include "winesession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Identity = SimController::Identity;
constexpr int ProbeLimitMs = 90000;
constexpr quint8 FirmwareVersion = 0x10;
constexpr int BlockSize = 256;
constexpr int BlockData = 9;
constexpr int ReadLimitMs = 4000;

QString probePath(const char *name)
{
    return WineSession::windowsBuild() + QStringLiteral("/tests/windows/") + QLatin1String(name);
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

// The controller's identities side by side on the simulated computer's
// first bus, the normal-mode one streaming version reports. Wine reads the
// nodes all the time and hands a report only to handles open when it
// arrives, so one keeps coming.
struct Rig
{
    explicit Rig(std::initializer_list<Identity> identities)
        : machine(FirmwareVersion)
    {
        int port = 1;
        for (const Identity identity : identities)
            controller.plugIn(identity, machine.bus1, port++);
    }

    // Runs a Windows program that writes its findings to a file named in
    // its first argument; false, with what it said, unless it ended with 0.
    bool run(const char *program, const QStringList &arguments, QByteArray *lines, QString *failure)
    {
        QTemporaryDir dir;
        const QString resultFile = dir.filePath(QStringLiteral("result.txt"));
        WineSession wine;
        if (!wine.create() || !wine.useWindowsBuild()) {
            *failure = wine.lastError();
            return false;
        }
        QProcess *probe = wine.start(probePath(program), QStringList{WineSession::windowsPath(resultFile)} + arguments);
        // The devices' handlers and the report timer need this thread's loop.
        QSignalSpy finished(probe, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        const bool ended = finished.wait(ProbeLimitMs);
        QFile result(resultFile);
        *lines = result.open(QIODevice::ReadOnly) ? result.readAll().replace('\r', "") : QByteArray("(no result file)");
        *failure = QStringLiteral("%1 %2; it said:\n%3").arg(QLatin1String(program),
            ended ? QStringLiteral("ended with %1").arg(probe->exitCode()) : QStringLiteral("did not end in time"),
            QString::fromLocal8Bit(*lines));
        return ended && probe->exitStatus() == QProcess::NormalExit && probe->exitCode() == 0
            && lines->contains("DONE passed");
    }

    SimMachine machine;
    SimController &controller = machine.controller;
};

// The hex after "KEY " on the line that starts with it.
QByteArray field(const QByteArray &lines, const QByteArray &key)
{
    for (const QByteArray &line : lines.split('\n'))
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1).trimmed();
    return QByteArray();
}

// What the bootloader must have received from a write of block with data
// from seed, and answered: open, write, select, one read-back, close.
void checkBootloaderExchanges(SimController &controller, int block, int seed)
{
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
}

} // namespace

class WineHidTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hidapiFindsBothIdentities();
    void ownOperations();
    void readLimit();
};

void WineHidTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    qRegisterMetaType<QProcess::ExitStatus>();
    for (const char *program : {"hidprobe.exe", "hidlayerprobe.exe"})
        QVERIFY2(QFileInfo::exists(probePath(program)),
                 qPrintable(QStringLiteral("no %1: run tools/windows/build.sh (VORLANE_WINDOWS_BUILD)").arg(probePath(program))));
}

// hidapi alone: hid_open finds the bootloader and the normal-mode
// controller; a block goes out in a 265-byte feature report and comes back.
void WineHidTest::hidapiFindsBothIdentities()
{
    Rig rig{Identity::Bootloader, Identity::NormalMode};
    const int block = 37;
    const int seed = 11;
    QByteArray lines;
    QString failure;
    QVERIFY2(rig.run("hidprobe.exe", {QString::number(block), QString::number(seed)}, &lines, &failure),
             qPrintable(failure));
    checkBootloaderExchanges(rig.controller, block, seed);
    // The input report as the device sent it: hidapi takes away the 0
    // Windows puts before the data of a device without ids.
    QCOMPARE(field(lines, "INPUT").replace(' ', ""), SimController::versionReport(FirmwareVersion).toHex());
}

// The program's own operations: the id first (0 for the normal-mode
// controller, which numbers no reports), whole feature reports both ways.
void WineHidTest::ownOperations()
{
    Rig rig{Identity::NormalMode, Identity::Bootloader};
    const int block = 200;
    const int seed = 3;
    QByteArray lines;
    QString failure;
    QVERIFY2(rig.run("hidlayerprobe.exe", {QStringLiteral("exchange"), QString::number(block), QString::number(seed)},
                     &lines, &failure),
             qPrintable(failure));
    QCOMPARE(field(lines, "INPUT"), (QByteArray(1, '\0') + SimController::versionReport(FirmwareVersion)).toHex());
    QCOMPARE(field(lines, "READBACK"),
             (QByteArray(1, '\x01') + blockData(seed) + QByteArray(SimBootloader::ReportLength - 1 - BlockSize, '\0')).toHex());
    checkBootloaderExchanges(rig.controller, block, seed);
}

// A controller that sends nothing: a read gives up after 4,000 ms, fails
// and leaves the caller's buffer alone.
void WineHidTest::readLimit()
{
    Rig rig{Identity::Second};
    QByteArray lines;
    QString failure;
    QVERIFY2(rig.run("hidlayerprobe.exe", {QStringLiteral("silence")}, &lines, &failure), qPrintable(failure));
    const int waited = field(lines, "WAITED").toInt();
    qInfo("the read gave up after %d ms", waited);
    QVERIFY2(waited >= ReadLimitMs - 50 && waited <= ReadLimitMs + 1500, qPrintable(failure));
}

QTEST_GUILESS_MAIN(WineHidTest)
#include "tst_winehid.moc"
