// SPDX-License-Identifier: MIT
// The simulation refuses what a real kernel and the real controller
// refuse, so that a program that gets a length or a byte wrong meets the
// same error here as on a desktop: hidraw's short feature reports, usbfs's
// control transfers longer than their buffer, interfaces a kernel driver
// owns, and the bootloader's checks of what it is sent and asked for. A
// hidraw node behaves as the kernel's when its device leaves: handles
// still open on it fail, it never was anyone's terminal, and listeners
// for devices hear of its removal.

#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"
#include "wiretable.h"

#include "simpty.h"

#include <QtTest>

#include <hidapi.h>
#include <libudev.h>
#include <libusb.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// What a handle on a hidraw node does.
enum class Call { SendFeature, RequestFeature, DescriptorSize, Read };

// Result and errno of one call on fd.
std::pair<int, int> callOn(int fd, Call call)
{
    unsigned char buffer[ReportLength] = {0x01, 0x00};
    int result = -1;
    switch (call) {
    case Call::SendFeature:
        result = ::ioctl(fd, HIDIOCSFEATURE(ReportLength), buffer);
        break;
    case Call::RequestFeature:
        result = ::ioctl(fd, HIDIOCGFEATURE(ReportLength), buffer);
        break;
    case Call::DescriptorSize: {
        int size = 0;
        result = ::ioctl(fd, HIDIOCGRDESCSIZE, &size);
        break;
    }
    case Call::Read:
        result = int(::read(fd, buffer, sizeof buffer));
        break;
    }
    return {result, result < 0 ? errno : 0};
}

// The next event a monitor hears within a few seconds, as "ACTION NODE".
QString nextEvent(udev_monitor *monitor)
{
    pollfd wanted{udev_monitor_get_fd(monitor), POLLIN, 0};
    if (::poll(&wanted, 1, 5000) != 1)
        return QStringLiteral("nothing");
    udev_device *device = udev_monitor_receive_device(monitor);
    if (!device)
        return QStringLiteral("unreadable");
    const QString event = QStringLiteral("%1 %2").arg(QString::fromUtf8(udev_device_get_action(device)),
                                                      QString::fromUtf8(udev_device_get_devnode(device)));
    udev_device_unref(device);
    return event;
}

} // namespace

Q_DECLARE_METATYPE(Call)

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
    void handleOnADepartedNode_data();
    void handleOnADepartedNode();
    void nodeIsNoTerminal();
    void removalAnnounced_data();
    void removalAnnounced();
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

void SimStrictTest::handleOnADepartedNode_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("error");

    QTest::newRow("send a feature report") << Call::SendFeature << int(ENODEV);
    QTest::newRow("request a feature report") << Call::RequestFeature << int(ENODEV);
    QTest::newRow("report descriptor size") << Call::DescriptorSize << int(ENODEV);
    QTest::newRow("read") << Call::Read << int(EIO);
}

// A handle opened before the device left fails every call as hidraw fails
// it, and the device hears nothing of it, even once the device is back on
// a new node; poll() reports the hang-up.
void SimStrictTest::handleOnADepartedNode()
{
    QFETCH(Call, call);
    QFETCH(int, error);

    Machine machine;
    SimHidDevice &device = machine.controller.hid(Identity::NormalMode);
    device.setFeatureReport(0x01, QByteArray(ReportLength, '\x01'));
    const QString node = machine.controller.plug(Identity::NormalMode).hidrawNode();
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    machine.controller.unplug(Identity::NormalMode);
    machine.controller.plugIn(Identity::NormalMode, machine.bus, 1);
    const QString again = machine.controller.plug(Identity::NormalMode).hidrawNode();
    QVERIFY(again != node);

    const std::pair<int, int> result = callOn(fd, call);
    pollfd hangUp{fd, POLLIN, 0};
    const int polled = ::poll(&hangUp, 1, 0);
    ::close(fd);
    QCOMPARE(result.first, -1);
    QCOMPARE(result.second, error);
    QCOMPARE(polled, 1);
    QVERIFY(hangUp.revents & POLLHUP);
    QVERIFY(device.exchanges().isEmpty());

    // The device itself answers on its new node.
    const int fresh = ::open(QFile::encodeName(again).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fresh >= 0);
    const std::pair<int, int> answered = callOn(fresh, Call::DescriptorSize);
    ::close(fresh);
    QCOMPARE(answered.first, 0);
}

// A process that leads a session of its own and opens the node without
// O_NOCTTY (as Wine's device host does) does not take it for its terminal,
// so the device leaving sends it no SIGHUP.
void SimStrictTest::nodeIsNoTerminal()
{
    SimPty pty;
    QVERIFY(pty.isValid());
    const QByteArray path = QFile::encodeName(pty.path());
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that take no lock: the child of a threaded process.
        // SIGHUP as a plain program has it; none of the pty's ends but
        // the one opened here.
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(SIGHUP, &plain, nullptr);
        ::syscall(SYS_dup2, ready[1], 0);
        ::syscall(SYS_close_range, 1, ~0U, 0);
        ::syscall(SYS_setsid);
        const long fd = ::syscall(SYS_openat, AT_FDCWD, path.constData(), O_RDWR);
        const char opened = fd >= 0 ? 'y' : 'n';
        ::syscall(SYS_write, 0, &opened, 1);
        pollfd hangUp{int(fd), POLLIN, 0};
        const long polled = ::syscall(SYS_poll, &hangUp, 1, 5000);
        ::syscall(SYS_exit_group, polled == 1 && (hangUp.revents & POLLHUP) ? 0 : 3);
    }
    QVERIFY(child > 0);
    ::close(ready[1]);
    char opened = 0;
    const bool told = ::read(ready[0], &opened, 1) == 1;
    ::close(ready[0]);
    pty.hangUp();
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(told && opened == 'y');
    QVERIFY2(!WIFSIGNALED(status), qPrintable(QStringLiteral("killed by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void SimStrictTest::removalAnnounced_data()
{
    QTest::addColumn<bool>("vanishes");

    QTest::newRow("unplugged") << false;
    QTest::newRow("vanished mid-exchange") << true;
}

// A listener for hidraw devices hears of the node when it comes and when
// it goes, the node named each time, whether the device was unplugged or
// left by itself in the middle of an exchange.
void SimStrictTest::removalAnnounced()
{
    QFETCH(bool, vanishes);

    SimTestbed testbed;
    SimUsbTree tree(testbed);
    SimController controller(testbed, tree.log());
    const QString bus = tree.addBus(1);
    udev *context = udev_new();
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    QVERIFY(monitor);
    QCOMPARE(udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr), 0);
    QCOMPARE(udev_monitor_enable_receiving(monitor), 0);

    controller.bootloader().vanishAt(1);
    controller.plugIn(Identity::Bootloader, bus, 1);
    const QString node = controller.plug(Identity::Bootloader).hidrawNode();
    const QString added = nextEvent(monitor);
    if (vanishes) {
        hid_device *device = hid_open_path(QFile::encodeName(node).constData());
        QVERIFY(device);
        QCOMPARE(send(device, openingCommand()), Stalled);
        hid_close(device);
    } else {
        controller.unplug(Identity::Bootloader);
    }
    const QString removed = nextEvent(monitor);
    const QString after = controller.isPlugged(Identity::Bootloader) ? QStringLiteral("still plugged") : QString();
    udev_monitor_unref(monitor);
    udev_unref(context);

    QCOMPARE(added, QStringLiteral("add ") + node);
    QCOMPARE(removed, QStringLiteral("remove ") + node);
    QCOMPARE(after, QString());
}

QTEST_GUILESS_MAIN(SimStrictTest)
#include "tst_simstrict.moc"
