// SPDX-License-Identifier: MIT
// The simulated devices on the kernel's real USB stack (vhci-hcd, usbhid,
// hidraw, usbfs): what a client meets through hidapi and libusb there.

#include "simusbipmachine.h"
#include "systemreport.h"

#include <QElapsedTimer>
#include <QTest>

#include <hidapi.h>
#include <libusb.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <vector>

namespace {

using Identity = SimControllerModel::Identity;

constexpr int EnumerationMs = 15000;
constexpr int ReadTimeoutMs = 2000;
constexpr int ReportLength = SimBootloaderModel::ReportLength;

// Laid out as the bootloader checks them: bytes 4 and 6 are 1 in every
// command, and the opening's block byte is 0xFF.
QByteArray command(quint8 id, quint8 code, quint8 block = 0, const QByteArray &data = QByteArray())
{
    // The report starts as ReportLength zero bytes. Byte 0 is the report ID that hidapi takes
    // first, byte 1 the command code and byte 2 the block. data is laid over from byte 9 without
    // changing the length, and bytes 3, 5, 7 and 8 stay zero.
    QByteArray report(ReportLength, '\0');
    report[0] = char(id);
    report[1] = char(code);
    report[2] = char(code == 0xA7 ? 0xFF : block);
    report[4] = 0x01;
    report[6] = 0x01;
    report.replace(9, data.size(), data);
    return report;
}

// Returns what hidapi returns: the number of bytes written, which the tests compare with
// ReportLength, or -1 when the transfer failed.
int send(hid_device *device, const QByteArray &report)
{
    return hid_send_feature_report(device, reinterpret_cast<const unsigned char *>(report.constData()),
                                   std::size_t(report.size()));
}

// Byte i of the block is i*7+3 modulo 256: 3, 10, 17 at the start and 27 at index 40. Neighbouring
// bytes always differ, so a read-back shifted by a byte does not compare equal.
QByteArray testBlock()
{
    QByteArray block(SimBootloaderModel::BlockSize, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 + 3);
    return block;
}

// A bootloader on bus 0, port 1, enumerated, open through hidapi.
struct Bootloader
{
    // Any failed step returns early and leaves handle null. Each test checks rig.handle before
    // using it.
    Bootloader()
    {
        if (!machine.isReady() || !machine.plugIn(Identity::Bootloader)
            || !machine.waitForDevice(Identity::Bootloader, EnumerationMs))
            return;
        const auto id = SimControllerModel::usbId(Identity::Bootloader);
        handle = hid_open(id.vendorId, id.productId, nullptr);
    }
    ~Bootloader()
    {
        if (handle)
            hid_close(handle);
    }
    // Reads feature report 1 into a fresh buffer of ReportLength bytes. hidapi takes the report ID
    // from byte 0, and the result is the byte count or -1.
    int read(QByteArray &answer)
    {
        answer = QByteArray(ReportLength, '\0');
        answer[0] = 1;
        return hid_get_feature_report(handle, reinterpret_cast<unsigned char *>(answer.data()),
                                      std::size_t(answer.size()));
    }

    SimUsbipMachine machine;
    hid_device *handle = nullptr;
};

} // namespace

class TestUsbipStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(hid_init(), 0); }
    // Drops the device kept for standardRequests before hidapi shuts down. This reset and the one
    // in init are the only places it is released.
    void cleanupTestCase()
    {
        secondIdentity.reset();
        hid_exit();
    }
    void init()
    {
        // The rows of standardRequests share one device; nothing else does.
        if (qstrcmp(QTest::currentTestFunction(), "standardRequests") != 0)
            secondIdentity.reset();
        // The clock starts after the reset, so unplugging an earlier device is not counted in this
        // case's time.
        clock.start();
    }
    void cleanup() { clock.finish(); }

    void bootloaderWrittenThroughHidapi();
    void quietAsUsbhidBinds();
    void standardRequests_data();
    void standardRequests();
    void inputReportsAtTheInterval();
    void vanishesMidRun();
    void stopsAnsweringMidRun();
    void corruptReadBack();

private:
    SystemCaseClock clock{QStringLiteral("usbip")};
    std::unique_ptr<SimUsbipMachine> secondIdentity;
};

// Sends 0xA7, then 0xA8 with the test block for block 5, then 0xAA for block 5. It then reads a
// feature report and sends 0xA9. Finally it checks the read-back, the simulated flash and the
// device's log of exchanges.
void TestUsbipStack::bootloaderWrittenThroughHidapi()
{
    SimUsbipMachine machine;
    QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
    QVERIFY2(machine.plugIn(Identity::Bootloader), qPrintable(machine.problem()));
    QVERIFY2(machine.waitForDevice(Identity::Bootloader, EnumerationMs), "the bootloader did not enumerate");

    const auto id = SimControllerModel::usbId(Identity::Bootloader);
    hid_device *device = hid_open(id.vendorId, id.productId, nullptr);
    QVERIFY2(device, "hid_open found no bootloader");
    const QByteArray block = testBlock();

    QCOMPARE(send(device, command(1, 0xA7)), ReportLength);
    QCOMPARE(send(device, command(1, 0xA8, 5, block)), ReportLength);
    QCOMPARE(send(device, command(2, 0xAA, 5)), ReportLength);
    // The answer is only compared after hid_close, so a wrong read-back does not leave the handle
    // open.
    QByteArray answer(ReportLength, '\0');
    answer[0] = 1;
    const int got = hid_get_feature_report(device, reinterpret_cast<unsigned char *>(answer.data()),
                                           std::size_t(answer.size()));
    QCOMPARE(send(device, command(2, 0xA9)), ReportLength);
    hid_close(device);

    QCOMPARE(got, ReportLength);
    QCOMPARE(answer.mid(1, block.size()), block);
    QCOMPARE(machine.bootloader().flash().mid(5 * block.size(), block.size()), block);
    // The kernel's own reads as usbhid bound are not exchanges.
    const QVector<SimHidExchange> wire = machine.bootloader().exchanges();
    // Five exchanges are expected: the four commands and, at index 3, the single feature read of
    // ReportLength bytes.
    QCOMPARE(wire.size(), 5);
    QCOMPARE(wire.at(3).kind, SimHidExchange::GetFeature);
    QCOMPARE(wire.at(3).length, ReportLength);
}

void TestUsbipStack::quietAsUsbhidBinds()
{
    SimUsbipMachine machine;
    QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
    QVERIFY2(machine.plugIn(Identity::Bootloader), qPrintable(machine.problem()));
    QVERIFY2(machine.waitForDevice(Identity::Bootloader, EnumerationMs), "the bootloader did not enumerate");

    // What the kernel asks as it enumerates and usbhid binds: standard
    // requests, SET_IDLE, and any feature report reads, which the device
    // answers without counting them as exchanges.
    QStringList seen;
    QStringList unexpected;
    // Each setup is shown as type, request and value in hex. For example, SET_CONFIGURATION 1
    // reads "00 09 0001", which the check below requires to be present.
    for (const SimUsbRequest &request : machine.requests()->controlRequests()) {
        const QString setup = QStringLiteral("%1 %2 %3").arg(request.requestType, 2, 16, QLatin1Char('0'))
                                  .arg(request.request, 2, 16, QLatin1Char('0'))
                                  .arg(request.value, 4, 16, QLatin1Char('0'));
        seen << setup;
        // Zero type bits 5 and 6 mark a standard request. 0x21/0x0A is SET_IDLE to the interface,
        // and 0xA1/0x01 with a value high byte of 3 is a HID GET_REPORT for a feature report.
        const bool standard = (request.requestType & 0x60) == 0;
        const bool setIdle = request.requestType == 0x21 && request.request == 0x0A;
        const bool featureRead = request.requestType == 0xA1 && request.request == 0x01 && (request.value >> 8) == 3;
        if (!standard && !setIdle && !featureRead)
            unexpected << setup;
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QStringLiteral(", "))));
    QVERIFY2(seen.contains(QStringLiteral("00 09 0001")), qPrintable(seen.join(QStringLiteral(", "))));
    // None of these requests, the kernel's feature reads included, counts as a bootloader
    // exchange.
    QCOMPARE(machine.bootloader().exchangeCount(), 0);
    qInfo("as the kernel bound the bootloader: %s", qPrintable(seen.join(QStringLiteral(", "))));
}

void TestUsbipStack::standardRequests_data()
{
    QTest::addColumn<int>("requestType");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");  // bytes received, or a libusb error
    QTest::addColumn<QByteArray>("bytes"); // what the first of them are

    const QByteArray device = SimControllerModel::usbDescription(Identity::Second).deviceDescriptor();
    const QByteArray configuration = SimControllerModel::usbDescription(Identity::Second).configurationDescriptor();
    const QByteArray chip = SimUsbModel::stringDescriptor(SimControllerModel::chipName());
    QTest::newRow("device descriptor, 8 of 18") << 0x80 << 6 << 0x0100 << 0 << 8 << 8 << device.left(8);
    QTest::newRow("device descriptor, more asked than there is") << 0x80 << 6 << 0x0100 << 0 << 255 << 18 << device;
    QTest::newRow("configuration, its header") << 0x80 << 6 << 0x0200 << 0 << 9 << 9 << configuration.left(9);
    QTest::newRow("configuration, whole") << 0x80 << 6 << 0x0200 << 0 << 255 << configuration.size() << configuration;
    QTest::newRow("chip string, cut to 4") << 0x80 << 6 << 0x03AC << 0x6068 << 4 << 4 << chip.left(4);
    QTest::newRow("chip string in another language stalls")
        << 0x80 << 6 << 0x03AC << 0x0409 << 255 << int(LIBUSB_ERROR_PIPE) << QByteArray();
    // GET_STATUS returns two zero bytes, and GET_CONFIGURATION returns 1, the configuration set
    // while the device enumerated.
    QTest::newRow("device status") << 0x80 << 0 << 0 << 0 << 2 << 2 << QByteArray(2, '\0');
    QTest::newRow("configuration value") << 0x80 << 8 << 0 << 0 << 1 << 1 << QByteArray(1, '\1');
    QTest::newRow("device qualifier stalls: full speed")
        << 0x80 << 6 << 0x0600 << 0 << 10 << int(LIBUSB_ERROR_PIPE) << QByteArray();
    QTest::newRow("vendor request stalls") << 0xC0 << 1 << 0 << 0 << 4 << int(LIBUSB_ERROR_PIPE) << QByteArray();
    // This row is SET_FEATURE for test mode, with no data stage. Like every other row, it also
    // checks that the device is still plugged afterwards.
    QTest::newRow("test mode stalls") << 0x00 << 3 << 2 << 0x0100 << 0 << int(LIBUSB_ERROR_PIPE) << QByteArray();
}

void TestUsbipStack::standardRequests()
{
    QFETCH(int, requestType);
    QFETCH(int, request);
    QFETCH(int, value);
    QFETCH(int, index);
    QFETCH(int, length);
    QFETCH(int, expected);
    QFETCH(QByteArray, bytes);

    // The second identity: it answers the chip string and stays. One
    // device for every row: enumerating is slow under emulation.
    if (!secondIdentity) {
        secondIdentity = std::make_unique<SimUsbipMachine>();
        QVERIFY2(secondIdentity->isReady(), qPrintable(secondIdentity->problem()));
        QVERIFY2(secondIdentity->plugIn(Identity::Second), qPrintable(secondIdentity->problem()));
        QVERIFY2(secondIdentity->waitForDevice(Identity::Second, EnumerationMs), "the device did not enumerate");
    }
    SimUsbipMachine &machine = *secondIdentity;

    libusb_context *context = nullptr;
    QCOMPARE(libusb_init(&context), 0);
    const auto id = SimControllerModel::usbId(Identity::Second);
    libusb_device_handle *handle = libusb_open_device_with_vid_pid(context, id.vendorId, id.productId);
    // Filling the buffer with 0xEE makes bytes the transfer did not write stand out against the
    // expected ones.
    QByteArray buffer(512, '\xEE');
    // A device that cannot be opened yields LIBUSB_ERROR_NO_DEVICE, which then fails the
    // comparison with expected. Each transfer times out after 2 s.
    const int result = handle ? libusb_control_transfer(handle, quint8(requestType), quint8(request), quint16(value),
                                                        quint16(index), reinterpret_cast<unsigned char *>(buffer.data()),
                                                        quint16(length), 2000)
                              : LIBUSB_ERROR_NO_DEVICE;
    if (handle)
        libusb_close(handle);
    libusb_exit(context);

    // The handle and context are released before the checks, so a failing row leaves no libusb
    // state behind. Stalled rows compare zero bytes.
    QCOMPARE(result, expected);
    QCOMPARE(buffer.left(bytes.size()), bytes);
    // The device must survive every row, stalls included, because the later rows reuse it.
    QVERIFY(machine.isPlugged(Identity::Second));
}

void TestUsbipStack::inputReportsAtTheInterval()
{
    SimUsbipMachine machine;
    QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
    // The check below expects this version in the last byte of every input report.
    machine.controller().setFirmwareVersion(112);
    QVERIFY2(machine.plugIn(Identity::NormalMode), qPrintable(machine.problem()));
    QVERIFY2(machine.waitForDevice(Identity::NormalMode, EnumerationMs), "normal mode did not enumerate");
    const auto id = SimControllerModel::usbId(Identity::NormalMode);
    hid_device *handle = hid_open(id.vendorId, id.productId, nullptr);
    QVERIFY(handle);

    constexpr int Reports = 40;
    QByteArray report(64, '\0');
    int bad = 0;
    for (int i = 0; i < Reports; ++i) {
        const int got = hid_read_timeout(handle, reinterpret_cast<unsigned char *>(report.data()),
                                         std::size_t(report.size()), ReadTimeoutMs);
        // A read counts as bad if it timed out, returned another length, or has a last byte other
        // than the version set above.
        if (got != SimControllerModel::InputReportLength || quint8(report.at(got - 1)) != 112)
            ++bad;
    }
    hid_close(handle);
    QCOMPARE(bad, 0);

    // The device's side: reports on an 8 ms grid, as a host controller
    // polls. Never ahead of the grid, and as a rule as soon as the host has
    // asked and the slot has come. How soon the host asks again is the
    // emulated machine's business, and under software emulation on a busy
    // machine our own thread is now and then scheduled late: the median
    // lateness is what the device answers for.
    const QVector<SimUsbipDevice::Delivery> sent = machine.inputDeliveries(Identity::NormalMode);
    QVERIFY(sent.size() >= Reports);
    constexpr qint64 Interval = qint64(SimControllerModel::InputIntervalMs) * 1000000;
    constexpr qint64 MedianLate = 2000000;
    QStringList ahead;
    std::vector<qint64> lateness;
    qint64 hostWait = 0;
    for (int i = 1; i < sent.size(); ++i) {
        // This is how far report i is ahead of i intervals after report 0. With 8 ms, report 3
        // sent 20 ms after report 0 is 4 ms early, which passes. A report 10 ms early would be
        // listed.
        const qint64 early = qint64(i) * Interval - (sent[i].sentNs - sent[0].sentNs);
        // A late report may make the next one look early by less than an
        // interval; a device that paced nothing would run ahead by many.
        if (early > Interval)
            ahead << QStringLiteral("report %1: %2 ms ahead of the grid").arg(i).arg(early / 1e6);
        // Lateness is measured from the later of the host's request and the previous report plus
        // one interval. A report sent at 9 ms, after one at 0 ms and a request at 3 ms, gives 9 -
        // max(3, 8) = 1 ms.
        lateness.push_back(sent[i].sentNs - std::max(sent[i].askedNs, sent[i - 1].sentNs + Interval));
        hostWait += sent[i].askedNs - sent[i - 1].sentNs;
    }
    QVERIFY2(ahead.isEmpty(), qPrintable(ahead.join(QStringLiteral("; "))));
    std::sort(lateness.begin(), lateness.end());
    // Element size/2 of the sorted list is the median, the upper of the two for an even count. A
    // minority of late reports therefore does not fail the test.
    const qint64 median = lateness.at(lateness.size() / 2);
    QVERIFY2(median <= MedianLate, qPrintable(QStringLiteral("a report %1 ms late in the median").arg(median / 1e6)));
    qInfo("the host asked again %.1f ms after each report on average", double(hostWait) / (sent.size() - 1) / 1e6);
}

void TestUsbipStack::vanishesMidRun()
{
    Bootloader rig;
    QVERIFY(rig.handle);
    // With vanishAt(3), the first two commands are exchanged normally and the third is the one
    // that fails, as the checks below show.
    rig.machine.bootloader().vanishAt(3);
    QCOMPARE(send(rig.handle, command(1, 0xA7)), ReportLength);
    QCOMPARE(send(rig.handle, command(1, 0xA8, 0, testBlock())), ReportLength);
    QElapsedTimer clock;
    clock.start();
    // Timing starts just before the failing send. The send must fail within 2 s, and the device
    // must be gone within 3 s of that start.
    QCOMPARE(send(rig.handle, command(1, 0xA8, 1, testBlock())), -1);
    const qint64 failedAfter = clock.elapsed();
    QVERIFY(rig.machine.waitForRemoval(Identity::Bootloader, EnumerationMs));
    // As on a pulled cable, at once: not after the kernel's 5 s time-out.
    QVERIFY2(failedAfter < 2000, qPrintable(QStringLiteral("%1 ms").arg(failedAfter)));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("gone after %1 ms").arg(clock.elapsed())));
    QCOMPARE(send(rig.handle, command(1, 0xA8, 2, testBlock())), -1);

    const QVector<SimHidExchange> wire = rig.machine.bootloader().exchanges();
    // The failed command is still logged, as the third exchange, with ENODEV as its error.
    QCOMPARE(wire.size(), 3);
    QCOMPARE(wire.last().error, ENODEV);
    QVERIFY(!rig.machine.isPlugged(Identity::Bootloader));
}

void TestUsbipStack::stopsAnsweringMidRun()
{
    Bootloader rig;
    QVERIFY(rig.handle);
    // With stopAnsweringAt(2), the first command still counts as an exchange and the second gets
    // no answer.
    rig.machine.controller().usb(Identity::Bootloader).stopAnsweringAt(2);
    QCOMPARE(send(rig.handle, command(1, 0xA7)), ReportLength);
    QElapsedTimer clock;
    clock.start();
    const int result = send(rig.handle, command(1, 0xA8, 0, testBlock()));
    const qint64 waited = clock.elapsed();

    // The kernel's control time-out (5 s) ends the request, not the device.
    QCOMPARE(result, -1);
    // The range of 4.5 to 8 s brackets the kernel's 5 s time-out with room for a slow emulated
    // machine. Unlike after vanishAt, the device stays plugged.
    QVERIFY2(waited >= 4500 && waited < 8000, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    QCOMPARE(rig.machine.bootloader().exchangeCount(), 1);
    QVERIFY(rig.machine.isPlugged(Identity::Bootloader));
}

void TestUsbipStack::corruptReadBack()
{
    Bootloader rig;
    QVERIFY(rig.handle);
    // With corruptBlock(5, 3), the read-back of block 5 comes back with byte 3 altered, while the
    // flash keeps the written data.
    rig.machine.bootloader().corruptBlock(5, 3);
    const QByteArray block = testBlock();
    QCOMPARE(send(rig.handle, command(1, 0xA7)), ReportLength);
    QCOMPARE(send(rig.handle, command(1, 0xA8, 5, block)), ReportLength);
    QCOMPARE(send(rig.handle, command(2, 0xAA, 5)), ReportLength);
    QByteArray answer;
    QCOMPARE(rig.read(answer), ReportLength);

    // The expected answer is the written block with every bit of byte 3 flipped: 24 (3*7+3) reads
    // back as 231.
    QByteArray wrong = block;
    wrong[3] = char(~quint8(block.at(3)));
    QCOMPARE(answer.mid(1, block.size()), wrong);
    QCOMPARE(rig.machine.bootloader().flash().mid(5 * block.size(), block.size()), block);
}

QTEST_GUILESS_MAIN(TestUsbipStack)
#include "tst_usbipstack.moc"
