// SPDX-License-Identifier: MIT
// SimUsbModel: the standard and HID requests a device answers, what it
// stalls, wLength, the kernel's reads as its driver binds, and a device
// that stops answering mid-run.

#include "simbootloadermodel.h"
#include "simcontrollermodel.h"
#include "simusbmodel.h"
#include "wiretable.h"

#include <QtTest>

namespace {

// Taken from the bootloader model, so the feature-report rows below ask for exactly the length the
// model works with, and a sent feature report reports that many bytes as its actual length.
constexpr int ReportLength = SimBootloaderModel::ReportLength;

// Fills the five setup-packet fields of a control request. For example, setup(0x80, 6, 0x0100, 0,
// 8) is a standard GET_DESCRIPTOR for the device descriptor that asks for 8 bytes.
SimUsbRequest setup(quint8 requestType, quint8 request, quint16 value, quint16 index, quint16 length)
{
    SimUsbRequest entry;
    entry.kind = SimUsbRequest::Control;
    entry.requestType = requestType;
    entry.request = request;
    entry.value = value;
    entry.index = index;
    entry.length = length;
    return entry;
}

// The bootloader as a USB device.
struct Bootloader
{
    // Declared before usb, so it is built first; usb takes its address as it is built.
    SimBootloaderModel hid;
    SimUsbModel usb{SimBootloaderModel::usbDescription(), &hid};

    // Every test makes its own Bootloader, so no state carries from one row or test to the next.
    Bootloader() { hid.connect({}); }
};

} // namespace

// Needed for SimUsbRequest to serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SimUsbRequest)

class SimUsbModelTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void featureReadsAsTheDriverBinds();
    void unnumberedFeatureReport();
    void stopsAnsweringMidRun();
};

void SimUsbModelTest::answers_data()
{
    QTest::addColumn<SimUsbRequest>("request");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<bool>("stalls");
    QTest::addColumn<QByteArray>("in");         // IN: exactly what comes back
    QTest::addColumn<int>("actualLength");

    // The expected bytes come from the same description and report descriptor the device is built
    // from, so the rows check truncation and selection, not content.
    const SimUsbDescription description = SimBootloaderModel::usbDescription();
    const QByteArray device = description.deviceDescriptor();
    const QByteArray configuration = description.configurationDescriptor();
    const QByteArray product = SimUsbModel::stringDescriptor(description.product);
    const QByteArray report = SimBootloaderModel::descriptor();
    const QByteArray none;

    // wLength truncates the reply: asking for 8 of the 18-byte device descriptor gives its first 8
    // bytes.
    QTest::newRow("device descriptor, 8 asked") << setup(0x80, 6, 0x0100, 0, 8) << none << false << device.left(8) << 8;
    // Asking for more than there is returns the whole descriptor, and actualLength is its real 18
    // bytes, not the 64 asked.
    QTest::newRow("device descriptor, 64 asked") << setup(0x80, 6, 0x0100, 0, 64) << none << false << device << 18;
    QTest::newRow("configuration, 9 asked") << setup(0x80, 6, 0x0200, 0, 9) << none << false << configuration.left(9) << 9;
    QTest::newRow("configuration, whole") << setup(0x80, 6, 0x0200, 0, 255) << none << false << configuration
                                          << configuration.size();
    // The low byte of wValue is the configuration index; only index 0 is answered, so index 1
    // stalls.
    QTest::newRow("second configuration stalls") << setup(0x80, 6, 0x0201, 0, 255) << none << true << none << 0;
    // String index 0 is the language list: a 4-byte descriptor naming the single language 0x0409.
    QTest::newRow("languages") << setup(0x80, 6, 0x0300, 0, 255) << none << false << QByteArray::fromHex("04030904") << 4;
    // With only 2 bytes asked, the product string gives just its first 2 bytes.
    QTest::newRow("product in 0x0409, 2 asked") << setup(0x80, 6, 0x0302, 0x0409, 2) << none << false << product.left(2) << 2;
    QTest::newRow("unknown string stalls") << setup(0x80, 6, 0x0377, 0x0409, 255) << none << true << none << 0;
    QTest::newRow("device qualifier stalls") << setup(0x80, 6, 0x0600, 0, 10) << none << true << none << 0;
    // Recipient interface (0x81) with descriptor type 0x22 in wValue's high byte; wIndex selects
    // interface 0.
    QTest::newRow("report descriptor") << setup(0x81, 6, 0x2200, 0, 255) << none << false << report << report.size();
    QTest::newRow("report descriptor of no interface stalls") << setup(0x81, 6, 0x2200, 1, 255) << none << true << none << 0;
    QTest::newRow("set configuration 1") << setup(0x00, 9, 1, 0, 0) << none << false << none << 0;
    QTest::newRow("set configuration 2 stalls") << setup(0x00, 9, 2, 0, 0) << none << true << none << 0;
    QTest::newRow("device status") << setup(0x80, 0, 0, 0, 2) << none << false << QByteArray(2, '\0') << 2;
    // Recipient endpoint (0x82); wIndex 0x85 names an IN endpoint the device does not have.
    QTest::newRow("status of an endpoint that is not there stalls") << setup(0x82, 0, 0, 0x85, 2) << none << true << none << 0;
    QTest::newRow("vendor request stalls") << setup(0xC0, 1, 0, 0, 4) << none << true << none << 0;
    QTest::newRow("set idle") << setup(0x21, 0x0A, 0, 0, 0) << none << false << none << 0;
    QTest::newRow("boot protocol of no boot interface stalls") << setup(0xA1, 0x03, 0, 0, 1) << none << true << none << 0;
    QTest::newRow("input report read stalls") << setup(0xA1, 0x01, 0x0101, 0, 64) << none << true << none << 0;
    // SET_REPORT of an output report (type 2 in wValue's high byte) stalls even with a data stage;
    // nothing is counted as taken.
    QTest::newRow("output report stalls") << setup(0x21, 0x09, 0x0201, 0, 4) << QByteArray(4, '\1') << true << none << 0;
    // A feature report (type 3) with id 1: the whole OUT stage is taken, and nothing comes back.
    QTest::newRow("feature report sent: the whole data stage")
        << setup(0x21, 0x09, 0x0301, 0, ReportLength) << openingCommand() << false << none << ReportLength;
    // Report id 0 on this device stalls even with a full data stage.
    QTest::newRow("feature report without its id stalls")
        << setup(0x21, 0x09, 0x0300, 0, ReportLength) << openingCommand() << true << none << 0;
}

void SimUsbModelTest::answers()
{
    QFETCH(SimUsbRequest, request);
    QFETCH(QByteArray, out);
    QFETCH(bool, stalls);
    QFETCH(QByteArray, in);
    QFETCH(int, actualLength);

    Bootloader device;
    const SimUsbModel::Reply reply = device.usb.control(request, out);
    QCOMPARE(reply.status, stalls ? SimUsbModel::Reply::Stalled : SimUsbModel::Reply::Done);
    QCOMPARE(reply.data, in);
    QCOMPARE(reply.actualLength, actualLength);
    // The log records the request whether it stalled or was done.
    QCOMPARE(device.usb.log()->controlRequests().size(), 1);
}

void SimUsbModelTest::featureReadsAsTheDriverBinds()
{
    Bootloader device;
    device.usb.reset();
    // Configuration 1 is set after the reset, as a host does before the driver binds.
    QCOMPARE(device.usb.control(setup(0x00, 9, 1, 0, 0)).status, SimUsbModel::Reply::Done);

    // Before anything polls the device: the driver's own reads, answered and
    // not counted.
    const SimUsbModel::Reply bound = device.usb.control(setup(0xA1, 0x01, 0x0302, 0, ReportLength));
    QCOMPARE(bound.status, SimUsbModel::Reply::Done);
    QCOMPARE(bound.data.size(), ReportLength);
    // The reply keeps the report id as its first byte.
    QCOMPARE(quint8(bound.data.at(0)), quint8(2));
    QCOMPARE(device.hid.exchangeCount(), 0);

    // Once a program has the device open, a read before any block was
    // selected is an exchange, and stalls.
    device.usb.interruptPolled();
    const SimUsbModel::Reply read = device.usb.control(setup(0xA1, 0x01, 0x0301, 0, ReportLength));
    // Unlike the read of id 2 above, this read counts as an exchange.
    QCOMPARE(read.status, SimUsbModel::Reply::Stalled);
    QCOMPARE(device.hid.exchangeCount(), 1);
}

void SimUsbModelTest::unnumberedFeatureReport()
{
    // Without report ids the wire carries no id byte; the exchange keeps
    // hidraw's form, id 0 first.
    SimHidModel hid(SimControllerModel::normalModeDescriptor());
    hid.connect({});
    hid.setFeatureReport(0, QByteArray::fromHex("00a1a2a3"));
    // This descriptor has no report ids, so wValue's low byte is 0 in the requests below.
    SimUsbModel usb(SimControllerModel::usbDescription(SimControllerModel::Identity::NormalMode), &hid);

    // Three bytes asked; the stored id byte 0 is not sent on the wire.
    const SimUsbModel::Reply read = usb.control(setup(0xA1, 0x01, 0x0300, 0, 3));
    QCOMPARE(read.status, SimUsbModel::Reply::Done);
    QCOMPARE(read.data, QByteArray::fromHex("a1a2a3"));
    const SimUsbModel::Reply sent = usb.control(setup(0x21, 0x09, 0x0300, 0, 2), QByteArray::fromHex("b1b2"));
    // actualLength counts the wire bytes only, 2, not the 3 the exchange holds.
    QCOMPARE(sent.actualLength, 2);

    const QVector<SimHidExchange> wire = hid.exchanges();
    QCOMPARE(wire.size(), 2);
    // The read is logged at 4 bytes: the 3 on the wire plus the id byte.
    QCOMPARE(wire.at(0).length, 4);
    QCOMPARE(wire.at(1).report, QByteArray::fromHex("00b1b2"));
}

void SimUsbModelTest::stopsAnsweringMidRun()
{
    Bootloader device;
    // From the second control request on, the device leaves each one Pending.
    device.usb.stopAnsweringAt(2);
    const SimUsbRequest send = setup(0x21, 0x09, 0x0301, 0, ReportLength);
    QCOMPARE(device.usb.control(send, openingCommand()).status, SimUsbModel::Reply::Done);
    QCOMPARE(device.usb.control(send, openingCommand()).status, SimUsbModel::Reply::Pending);
    // Nothing is answered from then on, standard requests included.
    QCOMPARE(device.usb.control(setup(0x80, 6, 0x0100, 0, 18)).status, SimUsbModel::Reply::Pending);
    // Only the first request reached the HID model as an exchange.
    QCOMPARE(device.hid.exchangeCount(), 1);
}

// No GUI application is needed; the moc include follows because the test class is declared in this
// file.
QTEST_GUILESS_MAIN(SimUsbModelTest)
#include "tst_simusbmodel.moc"
