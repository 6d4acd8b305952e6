// SPDX-License-Identifier: MIT
// The simulation refuses what a real kernel and the real controller
// refuse, so that a program that gets a length or a byte wrong meets the
// same error here as on a desktop: hidraw's short feature reports, usbfs's
// control transfers longer than their buffer, interfaces a kernel driver
// owns, and the bootloader's checks of what it is sent and asked for.

#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"
#include "wiretable.h"

#include <QtTest>

#include <hidapi.h>
#include <libusb.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using Identity = SimController::Identity;

namespace {

constexpr int ReportLength = SimBootloader::ReportLength;
constexpr int Stalled = -1;

// The controller in normal mode and its bootloader side by side, and a
// vendor-class device with no kernel driver.
struct Machine
{
    Machine()
        : tree(testbed)
        , controller(testbed, tree.log())
        , bus(tree.addBus(1))
    {
        controller.plugIn(Identity::NormalMode, bus, 1);
        controller.plugIn(Identity::Bootloader, bus, 2);
        tree.addDevice(bus, 3, SimUsbTree::vendorDevice(0x1234, 0x5678));
    }

    SimTestbed testbed;
    SimUsbTree tree;
    SimController controller;
    const QString bus;
};

// What the program sends, byte for byte, as the update run's wire shows it.
QByteArray blockWrite(int block)
{
    QByteArray report = openingCommand();
    report[1] = char(0xA8);
    report[2] = char(block);
    for (int i = 9; i < ReportLength; ++i)
        report[i] = char(block + i);
    return report;
}

QByteArray readBackRequest(int block)
{
    QByteArray report = blockWrite(255);
    report[0] = 0x02;
    report[1] = char(0xAA);
    report[2] = char(block);
    return report;
}

int send(hid_device *device, const QByteArray &report)
{
    const int sent = hid_send_feature_report(device, reinterpret_cast<const unsigned char *>(report.constData()),
                                             std::size_t(report.size()));
    return sent < 0 ? Stalled : sent;
}

// One control URB straight to usbfs, as libusb never sends it: the
// buffer as given, the setup packet at its start.
int submitControl(const QString &node, int bufferLength, quint16 wLength, int &error)
{
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    QByteArray buffer(qMax(bufferLength, 8), '\0');
    usb_ctrlrequest setup{};
    setup.bRequestType = USB_DIR_IN;
    setup.bRequest = USB_REQ_GET_DESCRIPTOR;
    setup.wValue = qToLittleEndian<quint16>(USB_DT_DEVICE << 8);
    setup.wLength = qToLittleEndian(wLength);
    std::memcpy(buffer.data(), &setup, sizeof setup);
    usbdevfs_urb urb{};
    urb.type = USBDEVFS_URB_TYPE_CONTROL;
    urb.buffer = buffer.data();
    urb.buffer_length = bufferLength;
    int result = ::ioctl(fd, USBDEVFS_SUBMITURB, &urb);
    error = result < 0 ? errno : 0;
    if (result == 0) {
        void *reaped = nullptr;
        for (int tries = 0; tries < 200; ++tries) {
            if (::ioctl(fd, USBDEVFS_REAPURBNDELAY, &reaped) == 0)
                break;
            QTest::qWait(5);
        }
        if (reaped != &urb || urb.status != 0)
            result = -2;
    }
    ::close(fd);
    return result;
}

} // namespace

class SimStrictTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shortFeatureReports_data();
    void shortFeatureReports();
    void controlLongerThanItsBuffer_data();
    void controlLongerThanItsBuffer();
    void interfacesOwnedByADriver_data();
    void interfacesOwnedByADriver();
    void bootloaderChecksWhatItIsSent_data();
    void bootloaderChecksWhatItIsSent();
    void bootloaderAnswersTheLengthAskedFor_data();
    void bootloaderAnswersTheLengthAskedFor();
};

void SimStrictTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    QCOMPARE(hid_init(), 0);
}

void SimStrictTest::cleanupTestCase()
{
    hid_exit();
}

void SimStrictTest::shortFeatureReports_data()
{
    QTest::addColumn<bool>("request");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("refused");

    QTest::newRow("send, empty") << false << 0 << true;
    QTest::newRow("send, the id alone") << false << 1 << true;
    QTest::newRow("send, id and one byte") << false << 2 << false;
    QTest::newRow("request, the id alone") << true << 1 << true;
    QTest::newRow("request, id and one byte") << true << 2 << false;
}

// hidraw refuses a feature report shorter than 2 bytes with EINVAL before
// any of it reaches the device.
void SimStrictTest::shortFeatureReports()
{
    QFETCH(bool, request);
    QFETCH(int, length);
    QFETCH(bool, refused);

    Machine machine;
    SimHidDevice &device = machine.controller.hid(Identity::NormalMode);
    device.setFeatureReport(0x01, QByteArray::fromHex("01ff"));
    const QString node = machine.controller.plug(Identity::NormalMode).hidrawNode();
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    unsigned char buffer[2] = {0x01, 0x00};
    const int result = ::ioctl(fd, request ? HIDIOCGFEATURE(length) : HIDIOCSFEATURE(length), buffer);
    const int error = errno;
    ::close(fd);

    if (refused) {
        QCOMPARE(result, -1);
        QCOMPARE(error, EINVAL);
        QVERIFY(device.exchanges().isEmpty());
    } else {
        QCOMPARE(result, length);
        QCOMPARE(device.exchanges().size(), 1);
    }
}

void SimStrictTest::controlLongerThanItsBuffer_data()
{
    QTest::addColumn<int>("bufferLength");  // setup packet included
    QTest::addColumn<int>("wLength");
    QTest::addColumn<int>("error");

    QTest::newRow("room for all of it") << 8 + 18 << 18 << 0;
    QTest::newRow("more room than asked for") << 8 + 64 << 18 << 0;
    QTest::newRow("one byte short") << 8 + 17 << 18 << EINVAL;
    QTest::newRow("a long request, a short buffer") << 8 + 10 << 255 << EINVAL;
    QTest::newRow("no whole setup packet") << 7 << 0 << EINVAL;
}

// usbfs takes a control URB only when its buffer holds the setup packet
// and all of the data stage that wLength announces; it cuts nothing.
void SimStrictTest::controlLongerThanItsBuffer()
{
    QFETCH(int, bufferLength);
    QFETCH(int, wLength);
    QFETCH(int, error);

    Machine machine;
    SimUsbDevice *usb = machine.controller.usb(Identity::NormalMode);
    QVERIFY(usb);
    int seen = 0;
    const int result = submitControl(usb->node(), bufferLength, quint16(wLength), seen);
    QCOMPARE(seen, error);
    QCOMPARE(result, error ? -1 : 0);
    int controls = 0;
    for (const SimUsbRequest &r : usb->requests())
        controls += r.kind == SimUsbRequest::Control;
    QCOMPARE(controls, error ? 0 : 1);
}

void SimStrictTest::interfacesOwnedByADriver_data()
{
    QTest::addColumn<int>("device");        // 0 controller, 1 bootloader, 2 vendor device
    QTest::addColumn<int>("interfaceNumber");
    QTest::addColumn<int>("expected");

    QTest::newRow("controller's HID interface") << 0 << 0 << int(LIBUSB_ERROR_BUSY);
    QTest::newRow("bootloader's HID interface") << 1 << 0 << int(LIBUSB_ERROR_BUSY);
    QTest::newRow("no such interface") << 0 << 3 << int(LIBUSB_ERROR_NOT_FOUND);
    QTest::newRow("vendor interface, no driver") << 2 << 0 << int(LIBUSB_SUCCESS);
}

// usbhid owns every HID interface (and the hub driver every hub's), so a
// program cannot claim it; a descriptor request to the device still works.
void SimStrictTest::interfacesOwnedByADriver()
{
    QFETCH(int, device);
    QFETCH(int, interfaceNumber);
    QFETCH(int, expected);

    Machine machine;
    const quint16 ids[][2] = {{0x2E2C, 0x000A}, {0x2E2C, 0x8008}, {0x1234, 0x5678}};
    libusb_context *context = nullptr;
    QCOMPARE(libusb_init(&context), 0);
    libusb_device_handle *handle = libusb_open_device_with_vid_pid(context, ids[device][0], ids[device][1]);
    QVERIFY(handle);
    const int claimed = libusb_claim_interface(handle, interfaceNumber);
    unsigned char descriptor[18] = {};
    const int read = libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                             LIBUSB_DT_DEVICE << 8, 0, descriptor, sizeof descriptor, 1000);
    if (claimed == 0)
        libusb_release_interface(handle, interfaceNumber);
    libusb_close(handle);
    libusb_exit(context);

    QCOMPARE(claimed, expected);
    QCOMPARE(read, int(sizeof descriptor));
    QCOMPARE(int(descriptor[1]), int(LIBUSB_DT_DEVICE));
}

void SimStrictTest::bootloaderChecksWhatItIsSent_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("opening") << openingCommand() << true;
    QTest::newRow("block write 7") << blockWrite(7) << true;
    QTest::newRow("read-back request 7") << readBackRequest(7) << true;
    QTest::newRow("closing") << QByteArray(readBackRequest(255)).replace(1, 1, "\xA9") << true;

    // Every header byte the program sends, one at a time gone wrong.
    const QByteArray good[] = {openingCommand(), blockWrite(7), readBackRequest(7)};
    const char *names[] = {"opening", "block write", "read-back request"};
    for (int kind = 0; kind < 3; ++kind) {
        for (int i = 3; i < 9; ++i) {
            QByteArray bad = good[kind];
            bad[i] = char(bad.at(i) ^ 0x10);
            QTest::addRow("%s, byte %d wrong", names[kind], i) << bad << false;
        }
    }
    QByteArray padded = openingCommand();
    padded[200] = 0x01;
    QTest::newRow("opening, payload not zero") << padded << false;
    QTest::newRow("opening, one byte short") << openingCommand().left(ReportLength - 1) << false;
}

// The bootloader stalls a command whose bytes are not those of the
// protocol, so a wrong byte is a wire error wherever it shows.
void SimStrictTest::bootloaderChecksWhatItIsSent()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, accepted);

    Machine machine;
    SimBootloader &bootloader = machine.controller.bootloader();
    hid_device *device = hid_open(SimBootloader::VendorId, SimBootloader::ProductId, nullptr);
    QVERIFY(device);
    // Anything but the opening needs an open session.
    const bool opening = quint8(report.at(1)) == 0xA7;
    if (!opening)
        QCOMPARE(send(device, openingCommand()), ReportLength);
    const QByteArray flashBefore = bootloader.flash();

    const int result = send(device, report);
    hid_close(device);

    QCOMPARE(result, accepted ? report.size() : Stalled);
    if (opening)
        QCOMPARE(bootloader.isSessionOpen(), accepted);
    if (!accepted)
        QCOMPARE(bootloader.flash(), flashBefore);
}

void SimStrictTest::bootloaderAnswersTheLengthAskedFor_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");

    QTest::newRow("the report's length") << ReportLength << ReportLength;
    QTest::newRow("one byte less") << ReportLength - 1 << Stalled;
    QTest::newRow("one byte more") << ReportLength + 1 << Stalled;
}

void SimStrictTest::bootloaderAnswersTheLengthAskedFor()
{
    QFETCH(int, length);
    QFETCH(int, expected);

    Machine machine;
    hid_device *device = hid_open(SimBootloader::VendorId, SimBootloader::ProductId, nullptr);
    QVERIFY(device);
    QCOMPARE(send(device, openingCommand()), ReportLength);
    QCOMPARE(send(device, readBackRequest(0)), ReportLength);
    QByteArray answer(length, '\xEE');
    answer[0] = 0x01;
    const int got = hid_get_feature_report(device, reinterpret_cast<unsigned char *>(answer.data()), std::size_t(length));
    hid_close(device);

    QCOMPARE(got < 0 ? Stalled : got, expected);
    if (expected > 0)
        QCOMPARE(answer.mid(1, SimBootloader::BlockSize), machine.controller.bootloader().flash().left(SimBootloader::BlockSize));
}

QTEST_GUILESS_MAIN(SimStrictTest)
#include "tst_simstrict.moc"
