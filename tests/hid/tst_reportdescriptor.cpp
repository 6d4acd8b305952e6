// SPDX-License-Identifier: MIT
// Whether a report descriptor makes a device number its reports: the
// descriptor comes from the device, so items are walked, not bytes searched.

#include "reportdescriptor.h"

#include <QtTest>

class ReportDescriptorTest : public QObject
{
    Q_OBJECT

private slots:
    void numbered_data();
    void numbered();
    void nullDescriptor();
};

void ReportDescriptorTest::numbered_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("no report id item")
        << QByteArray::fromHex("0600ff0901a101150026ff007508950b09018102c0") << false;
    QTest::newRow("report id item")
        << QByteArray::fromHex("0600ff0901a101150026ff0075088501950b09018102c0") << true;
    QTest::newRow("report id in a later collection")
        << QByteArray::fromHex("0600ff0901a1017508950b09018102c0a10185020901b102c0") << true;
    // 0x85 as data of another item is no report id.
    QTest::newRow("0x85 as a one-byte value") << QByteArray::fromHex("9585") << false;
    QTest::newRow("0x85 inside a four-byte value") << QByteArray::fromHex("2785000000") << false;
    QTest::newRow("report id after a four-byte value") << QByteArray::fromHex("27000000008502") << true;
    QTest::newRow("0x85 inside a long item") << QByteArray::fromHex("fe02108501") << false;
    QTest::newRow("report id after a long item") << QByteArray::fromHex("fe0110aa8501") << true;
    // A truncated item ends the scan: nothing after it is trusted.
    QTest::newRow("truncated long item") << QByteArray::fromHex("fe051085") << false;
    QTest::newRow("truncated long item header") << QByteArray::fromHex("fe01") << false;
    QTest::newRow("truncated two-byte value") << QByteArray::fromHex("0600") << false;
    QTest::newRow("report id cut short") << QByteArray::fromHex("0901a10185") << false;
    QTest::newRow("report id with a two-byte value") << QByteArray::fromHex("860100") << true;
}

void ReportDescriptorTest::numbered()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(bool, expected);
    QCOMPARE(usesNumberedReports(reinterpret_cast<const std::uint8_t *>(descriptor.constData()),
                                 std::size_t(descriptor.size())),
             expected);
}

void ReportDescriptorTest::nullDescriptor()
{
    QCOMPARE(usesNumberedReports(nullptr, 10), false);
}

QTEST_APPLESS_MAIN(ReportDescriptorTest)
#include "tst_reportdescriptor.moc"
