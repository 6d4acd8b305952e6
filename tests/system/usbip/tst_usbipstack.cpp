// SPDX-License-Identifier: MIT
// The simulated devices on the kernel's real USB stack (vhci-hcd, usbhid,
// hidraw, usbfs): what a client meets through hidapi and libusb there.

#include "simusbipmachine.h"
#include "systemreport.h"

#include <QTest>

#include <hidapi.h>

namespace {

using Identity = SimControllerModel::Identity;

constexpr int EnumerationMs = 15000;
constexpr int ReportLength = SimBootloaderModel::ReportLength;

QByteArray command(quint8 id, quint8 code, quint8 block = 0, const QByteArray &data = QByteArray())
{
    QByteArray report(ReportLength, '\0');
    report[0] = char(id);
    report[1] = char(code);
    report[2] = char(block);
    report.replace(9, data.size(), data);
    return report;
}

int send(hid_device *device, const QByteArray &report)
{
    return hid_send_feature_report(device, reinterpret_cast<const unsigned char *>(report.constData()),
                                   std::size_t(report.size()));
}

} // namespace

class TestUsbipStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(hid_init(), 0); }
    void cleanupTestCase() { hid_exit(); }
    void init() { clock.start(); }
    void cleanup() { clock.finish(); }

    void bootloaderWrittenThroughHidapi();

private:
    SystemCaseClock clock{QStringLiteral("usbip")};
};

void TestUsbipStack::bootloaderWrittenThroughHidapi()
{
    SimUsbipMachine machine;
    QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
    QVERIFY2(machine.plugIn(Identity::Bootloader), qPrintable(machine.problem()));
    QVERIFY2(machine.waitForDevice(Identity::Bootloader, EnumerationMs), "the bootloader did not enumerate");

    const auto id = SimControllerModel::usbId(Identity::Bootloader);
    hid_device *device = hid_open(id.vendorId, id.productId, nullptr);
    QVERIFY2(device, "hid_open found no bootloader");
    QByteArray block(SimBootloaderModel::BlockSize, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 + 3);

    QCOMPARE(send(device, command(1, 0xA7)), ReportLength);
    QCOMPARE(send(device, command(1, 0xA8, 5, block)), ReportLength);
    QCOMPARE(send(device, command(2, 0xAA, 5)), ReportLength);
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
    QCOMPARE(wire.size(), 5);
    QCOMPARE(wire.at(3).kind, SimHidExchange::GetFeature);
    QCOMPARE(wire.at(3).length, ReportLength);
}

QTEST_GUILESS_MAIN(TestUsbipStack)
#include "tst_usbipstack.moc"
