// SPDX-License-Identifier: MIT
// The program's own HID report operations on top of the real hidapi, with a
// simulated device beneath hidapi.

#include "hidlayer.h"
#include "simhiddevice.h"
#include "simtestbed.h"
#include "simusbhid.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The simulated device is described to the bus with this pair, and Rig opens it with the same
// pair, so both must stay in step.
constexpr quint16 VendorId = 0x2E2C;
constexpr quint16 ProductId = 0x000A;
// Length of every feature report here, the id byte included; hid_readFeature requests exactly this
// many bytes.
constexpr int FeatureLength = 265;

// Vendor page, one 11-byte input report; with a report id when numbered.
QByteArray inputDescriptor(bool numbered)
{
    QByteArray bytes = QByteArray::fromHex("0600ff0901a101150026ff007508");
    // The numbered variant puts its extra bytes between the common head and tail, so both variants
    // describe the same 11 data bytes.
    if (numbered)
        bytes += QByteArray::fromHex("8501");
    bytes += QByteArray::fromHex("950b09018102c0");
    return bytes;
}

// A feature report of the full length, id first, the rest from seed.
QByteArray featureReport(quint8 id, quint8 seed)
{
    QByteArray report(FeatureLength, '\0');
    report[0] = char(id);
    // Bytes wrap modulo 256 through the char conversion: with seed 3, byte 1 is 10 and byte 40 is
    // 283 - 256 = 27, so distinct seeds give distinct reports to compare.
    for (int i = 1; i < FeatureLength; ++i)
        report[i] = char(seed + i * 7);
    return report;
}

// One device on the simulated bus, opened through hidapi.
struct Rig
{
    // The fields are built in declaration order, testbed, device, plug, and plug's initializer
    // uses the other two, so that order must not change.
    explicit Rig(const QByteArray &descriptor)
        : device(descriptor)
        , plug(testbed, device,
               SimUsbDescription::hidDevice(VendorId, ProductId, QStringLiteral("Velmar"),
                                     QStringLiteral("Kestrine"), QStringLiteral("K1"), descriptor))
    {
        // The device has to be on the bus before hid_open, or hidapi finds nothing to open; handle
        // then stays null and each test's QVERIFY stops it.
        plug.plugIn(testbed.addBus(1), 1);
        // A null serial number lets hidapi open the first device matching the ids.
        handle = hid_open(VendorId, ProductId, nullptr);
    }
    // The destructor body runs before the members are destroyed, so the handle is closed while the
    // simulated device still exists.
    ~Rig()
    {
        if (handle)
            hid_close(handle);
    }

    SimTestbed testbed;
    SimHidDevice device;
    SimUsbHid plug;
    hid_device *handle = nullptr;
};

} // namespace

class HidLayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readFile_data();
    void readFile();
    void readFileWaitsForALateReport();
    void readFileFailure_data();
    void readFileFailure();

    void writeFeature_data();
    void writeFeature();
    void readFeature_data();
    void readFeature();
    void readFeatureIntoTheBufferJustSent();
    void slowDeviceIsWaitedFor();
};

void HidLayerTest::initTestCase()
{
    // Without the wrapper there is no simulated bus, and every Rig would fail to open; failing
    // here stops the whole run at once.
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
}

void HidLayerTest::readFile_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<QByteArray>("delivered");  // as hidraw's read() gives it
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");   // the buffer's first count bytes

    // Eleven data bytes, the size the descriptor declares; with the buffer length of 12 there is
    // room for one leading id byte.
    const QByteArray data = QByteArray::fromHex("0102030405060708090a73");
    QTest::newRow("numbered: id first, as delivered")
        << true << QByteArray::fromHex("01") + data << 12 << QByteArray::fromHex("01") + data;
    QTest::newRow("unnumbered: 0x00, then the data")
        << false << data << 12 << QByteArray::fromHex("00") + data;
    // Twenty-two bytes arrive but only 12 fit: 0x00 plus the first 11 data bytes, and count is 12.
    QTest::newRow("unnumbered, longer than the buffer: cut to it")
        << false << data + data << 12 << QByteArray::fromHex("00") + data;
    QTest::newRow("numbered, shorter than the buffer")
        << true << QByteArray::fromHex("0155aa") << 12 << QByteArray::fromHex("0155aa");
    QTest::newRow("unnumbered, shorter than the buffer")
        << false << QByteArray::fromHex("55aa") << 12 << QByteArray::fromHex("0055aa");
}

void HidLayerTest::readFile()
{
    QFETCH(bool, numbered);
    QFETCH(QByteArray, delivered);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);

    Rig rig(inputDescriptor(numbered));
    QVERIFY(rig.handle);
    rig.device.sendInputReport(delivered);

    // The buffer is larger than the length passed and filled with a marker, so any write past the
    // received bytes shows; count starts at 999 so a count left unset fails.
    QByteArray buffer(32, '\xEE');
    quint32 count = 999;
    QCOMPARE(hid_ReadFile(rig.handle, reinterpret_cast<unsigned char *>(buffer.data()), quint32(length), &count), 1);
    QCOMPARE(count, quint32(expected.size()));
    QCOMPARE(buffer.left(expected.size()), expected);
    // Nothing written past what was received.
    QCOMPARE(buffer.mid(expected.size()), QByteArray(buffer.size() - expected.size(), '\xEE'));
    // The oversized report is taken in one read, not left queued for the next.
    QCOMPARE(rig.device.waitingInputReports(), 0);
}

void HidLayerTest::readFileWaitsForALateReport()
{
    Rig rig(inputDescriptor(false));
    QVERIFY(rig.handle);
    const QByteArray report = QByteArray::fromHex("0102030405060708090a73");
    // The report is captured by value and sent after 600 ms, while the main thread is already
    // blocked in hid_ReadFile.
    std::thread late([&rig, report] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        rig.device.sendInputReport(report);
    });

    QByteArray buffer(12, '\0');
    quint32 count = 0;
    QElapsedTimer clock;
    clock.start();
    const int result = hid_ReadFile(rig.handle, reinterpret_cast<unsigned char *>(buffer.data()), 12, &count);
    const qint64 elapsed = clock.elapsed();
    // Joined before any check, so an early return from a failed QCOMPARE cannot destroy rig while
    // the thread still uses it.
    late.join();

    QCOMPARE(result, 1);
    QCOMPARE(buffer, QByteArray::fromHex("00") + report);
    // At least 500 ms shows the read waited; under 3000 ms shows it returned on arrival rather
    // than at its 4,000 ms limit.
    QVERIFY2(elapsed >= 500 && elapsed < 3000, qPrintable(QString::number(elapsed)));
}

void HidLayerTest::readFileFailure_data()
{
    QTest::addColumn<bool>("pullOut");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // No report: the 4,000 ms limit, neither much earlier nor later.
    QTest::newRow("device sends nothing") << false << 3950 << 4600;
    // A pulled-out device is reported as a failure quickly, well inside the time limit.
    QTest::newRow("device pulled out") << true << 0 << 1000;
}

void HidLayerTest::readFileFailure()
{
    QFETCH(bool, pullOut);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    Rig rig(inputDescriptor(true));
    QVERIFY(rig.handle);
    if (pullOut)
        rig.plug.unplug();

    QByteArray buffer(12, '\xEE');
    quint32 count = 777;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(hid_ReadFile(rig.handle, reinterpret_cast<unsigned char *>(buffer.data()), 12, &count), 0);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    // On failure the caller's buffer and count stay exactly as they were.
    QCOMPARE(buffer, QByteArray(12, '\xEE'));
    QCOMPARE(count, quint32(777));
    // A report that arrives afterwards is not written into the old buffer.
    if (!pullOut) {
        rig.device.sendInputReport(QByteArray::fromHex("0111"));
        // Gives a read left pending after the time-out a chance to write, which would show in the
        // buffer.
        QTest::qWait(50);
        QCOMPARE(buffer, QByteArray(12, '\xEE'));
    }
}

void HidLayerTest::writeFeature_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    // Zero here means the call was turned away before anything reached the device.
    QTest::addColumn<int>("exchanges");     // what reached the device

    QTest::newRow("accepted") << QString() << FeatureLength << 1 << 1;
    QTest::newRow("refused") << QStringLiteral("refuse") << FeatureLength << 0 << 1;
    QTest::newRow("device pulled out") << QStringLiteral("unplug") << FeatureLength << 0 << 0;
    QTest::newRow("vanishes during the call") << QStringLiteral("vanish") << FeatureLength << 0 << 1;
    QTest::newRow("zero length") << QString() << 0 << 0 << 0;
    QTest::newRow("the id alone: hidraw refuses it") << QString() << 1 << 0 << 0;
}

void HidLayerTest::writeFeature()
{
    QFETCH(QString, fault);
    QFETCH(int, length);
    QFETCH(int, expected);
    QFETCH(int, exchanges);

    Rig rig(inputDescriptor(true));
    QVERIFY(rig.handle);
    // Each fault is armed before the call, so it applies to the write under test.
    if (fault == QLatin1String("refuse"))
        rig.device.refuseSend(1);
    else if (fault == QLatin1String("vanish"))
        rig.device.vanishAt(1);
    else if (fault == QLatin1String("unplug"))
        rig.plug.unplug();

    QByteArray report = featureReport(0x01, 3);
    const QByteArray sent = report;
    QCOMPARE(hid_writeFieature(rig.handle, reinterpret_cast<unsigned char *>(report.data()), quint32(length)),
             expected);
    // Writing must not change the caller's buffer.
    QCOMPARE(report, sent);

    const QVector<SimHidExchange> seen = rig.device.exchanges();
    QCOMPARE(seen.size(), exchanges);
    if (exchanges == 1) {
        QCOMPARE(seen.at(0).kind, SimHidExchange::SetFeature);
        QCOMPARE(seen.at(0).report, sent);
    }
    // The report reached the device, yet the device is gone after the call.
    if (fault == QLatin1String("vanish"))
        QVERIFY(!rig.plug.isPlugged());
}

void HidLayerTest::readFeature_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("answer");     // the device's feature report 1
    QTest::addColumn<int>("expected");

    QTest::newRow("whole report") << QString() << featureReport(0x01, 9) << 1;
    QTest::newRow("short report") << QString() << featureReport(0x01, 9).left(100) << 0;
    // No report is set, so the device has nothing to answer with.
    QTest::newRow("no such report (stall)") << QString() << QByteArray() << 0;
    QTest::newRow("request fails") << QStringLiteral("fail") << featureReport(0x01, 9) << 0;
    QTest::newRow("device pulled out") << QStringLiteral("unplug") << featureReport(0x01, 9) << 0;
}

void HidLayerTest::readFeature()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, answer);
    QFETCH(int, expected);

    Rig rig(inputDescriptor(true));
    QVERIFY(rig.handle);
    // An empty answer leaves report 1 unset on the device.
    if (!answer.isEmpty())
        rig.device.setFeatureReport(0x01, answer);
    if (fault == QLatin1String("fail"))
        rig.device.failRequest(1);
    else if (fault == QLatin1String("unplug"))
        rig.plug.unplug();

    // The caller's bytes besides the id stay with the caller.
    QByteArray buffer(FeatureLength, '\x33');
    buffer[0] = 0x01;
    buffer[1] = char(0xAA);
    QCOMPARE(hid_readFeature(rig.handle, reinterpret_cast<unsigned char *>(buffer.data()), FeatureLength), expected);
    if (expected == 1)
        QCOMPARE(buffer, answer);

    const QVector<SimHidExchange> seen = rig.device.requests();
    // An unplugged device receives no request at all.
    QCOMPARE(seen.size(), fault == QLatin1String("unplug") ? 0 : 1);
    if (!seen.isEmpty()) {
        // The request carries only the id byte taken from the buffer, with the full length asked
        // for.
        QCOMPARE(seen.at(0).report, QByteArray(1, '\x01'));
        QCOMPARE(seen.at(0).length, FeatureLength);
    }
}

void HidLayerTest::readFeatureIntoTheBufferJustSent()
{
    // The buffer first goes out as report 1, then takes report 1 back in:
    // the answer must arrive even though the device saw these very bytes.
    Rig rig(inputDescriptor(true));
    QVERIFY(rig.handle);
    const QByteArray answer = featureReport(0x01, 200);
    rig.device.setFeatureReport(0x01, answer);

    QByteArray buffer = featureReport(0x01, 5);
    auto *bytes = reinterpret_cast<unsigned char *>(buffer.data());
    // The write sends the buffer's bytes as report 1; the two reads that follow must replace them
    // with the device's report.
    QCOMPARE(hid_writeFieature(rig.handle, bytes, FeatureLength), 1);
    QCOMPARE(hid_readFeature(rig.handle, bytes, FeatureLength), 1);
    QCOMPARE(buffer, answer);
    // A second read into the buffer that already holds the answer must give it again.
    QCOMPARE(hid_readFeature(rig.handle, bytes, FeatureLength), 1);
    QCOMPARE(buffer, answer);
    // One set and two gets reached the device.
    QCOMPARE(rig.device.exchanges().size(), 3);
}

void HidLayerTest::slowDeviceIsWaitedFor()
{
    // Feature reports have no time limit of their own: a device slow to
    // answer is waited for, and its late answer still arrives whole.
    Rig rig(inputDescriptor(true));
    QVERIFY(rig.handle);
    // With 300 ms per exchange, the write and the read together take at least 2 x 300 = 600 ms,
    // which the check below expects.
    rig.device.setLatency(300);
    const QByteArray answer = featureReport(0x01, 77);
    rig.device.setFeatureReport(0x01, answer);

    QByteArray buffer = featureReport(0x01, 1);
    auto *bytes = reinterpret_cast<unsigned char *>(buffer.data());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(hid_writeFieature(rig.handle, bytes, FeatureLength), 1);
    QCOMPARE(hid_readFeature(rig.handle, bytes, FeatureLength), 1);
    QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(buffer, answer);
}

QTEST_GUILESS_MAIN(HidLayerTest)
#include "tst_hidlayer.moc"
