// SPDX-License-Identifier: MIT
// The walk over every USB bus, hub and port before an update, over the real
// libusb: which devices get the chip string request, in which order, and
// which answers count.

#include "controllertransfer.h"
#include "detectionstate.h"
#include "hubwalk.h"
#include "openfiles.h"
#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

SimUsbDevice &addChip(SimUsbTree &tree, const QString &hub, int port, const QByteArray &answer)
{
    SimUsbDevice &device = tree.addDevice(hub, port, SimUsbTree::vendorDevice(0x1209, quint16(0x7500 + port)));
    if (!answer.isEmpty())
        device.setStringDescriptor(SimController::ChipStringIndex, SimController::ChipLanguage, answer);
    return device;
}

SimUsbDevice &addChip(SimUsbTree &tree, const QString &hub, int port)
{
    return addChip(tree, hub, port, SimUsbDevice::stringDescriptor(SimController::chipName()));
}

QByteArray chipDescriptor(const QString &text)
{
    return SimUsbDevice::stringDescriptor(text);
}

QByteArray withByte(QByteArray bytes, int at, char value)
{
    bytes[at] = value;
    return bytes;
}

// The nodes the control transfers went to, in order; every one of them
// must be the chip string request, exactly.
QStringList requestedNodes(const SimUsbLog &log)
{
    QStringList nodes;
    for (const SimUsbRequest &request : log.controlRequests()) {
        if (request.requestType != 0x80 || request.request != 6 || request.value != 0x03AC
            || request.index != 0x6068 || request.length != 255) {
            qWarning("unexpected request to %s: %02x %02x %04x %04x %d", qPrintable(request.node),
                     request.requestType, request.request, request.value, request.index, request.length);
            return {QStringLiteral("unexpected request")};
        }
        nodes << request.node;
    }
    return nodes;
}

} // namespace

class HubWalkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void noBus();
    void gapsInBusNumbers();
    void twoMatchingDevices();
    void deviceBehindExternalHub();
    void answerChecks_data();
    void answerChecks();
    void requestOrder();
    void hubsReceiveNoRequest();
    void silentAndUnopenableDevices();
    void leavesNothingOpen_data();
    void leavesNothingOpen();
    void controllerLeavesNormalModeForBootloader();

private:
    // Buses, hubs and devices added out of the order the walk visits them,
    // with port and bus numbers that sort differently as text. Returns the
    // devices' nodes in the walk's order.
    QStringList buildTree(SimUsbTree &tree);
};

void HubWalkTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
}

void HubWalkTest::init()
{
    // A count left from an earlier walk must not survive.
    chipMatchCount = 42;
}

void HubWalkTest::noBus()
{
    SimTestbed testbed;
    walkHostControllers();
    QCOMPARE(chipMatchCount, 0);
}

void HubWalkTest::gapsInBusNumbers()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    // Buses 3 and 12 only; libusb lists "12-1" before "3-2".
    const QString twelfth = tree.addBus(12);
    const QString third = tree.addBus(3);
    const QString onTwelfth = addChip(tree, twelfth, 1).node();
    const QString onThird = addChip(tree, third, 2).node();

    walkHostControllers();

    QCOMPARE(chipMatchCount, 2);
    QCOMPARE(requestedNodes(*tree.log()), (QStringList{onThird, onTwelfth}));
}

void HubWalkTest::twoMatchingDevices()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    const QString bus = tree.addBus(1);
    addChip(tree, bus, 1);
    tree.addDevice(bus, 2, SimUsbTree::keyboard());
    addChip(tree, bus, 3);

    walkHostControllers();

    QCOMPARE(chipMatchCount, 2);
    QCOMPARE(tree.log()->controlRequests().size(), 3);
}

void HubWalkTest::deviceBehindExternalHub()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    const QString bus = tree.addBus(1);
    const QString hub = tree.addHub(bus, 3);
    const QString chip = addChip(tree, hub, 2).node();

    walkHostControllers();

    QCOMPARE(chipMatchCount, 1);
    QCOMPARE(requestedNodes(*tree.log()), QStringList{chip});
}

void HubWalkTest::answerChecks_data()
{
    QTest::addColumn<QByteArray>("answer");     // empty: the device stalls
    QTest::addColumn<int>("count");

    const QString chip = SimController::chipName();
    const QByteArray exact = chipDescriptor(chip);
    QTest::newRow("exact") << exact << 1;
    QTest::newRow("a zero unit after the eight")
        << chipDescriptor(chip + QChar(0) + QStringLiteral("X")) << 1;
    QTest::newRow("trailing characters") << chipDescriptor(chip + QStringLiteral("X")) << 0;
    QTest::newRow("lower case") << chipDescriptor(chip.toLower()) << 0;
    QTest::newRow("one character short") << chipDescriptor(chip.left(7)) << 0;
    // Each of these would read "VO60V168" if its defect went unnoticed.
    QTest::newRow("odd length") << withByte(exact + "X", 0, char(exact.size() + 1)) << 0;
    QTest::newRow("wrong type") << withByte(exact, 1, 2) << 0;
    QTest::newRow("length byte above the bytes sent") << withByte(exact, 0, char(exact.size() + 2)) << 0;
    QTest::newRow("length byte below the bytes sent") << exact + QByteArray(2, '\0') << 0;
    QTest::newRow("stall") << QByteArray() << 0;
}

void HubWalkTest::answerChecks()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, count);

    SimTestbed testbed;
    SimUsbTree tree(testbed);
    const QString chip = addChip(tree, tree.addBus(1), 1, answer).node();

    walkHostControllers();

    QCOMPARE(chipMatchCount, count);
    QCOMPARE(requestedNodes(*tree.log()), QStringList{chip});
}

QStringList HubWalkTest::buildTree(SimUsbTree &tree)
{
    const QString bus10 = tree.addBus(10);
    const QString e = addChip(tree, bus10, 1).node();
    const QString bus2 = tree.addBus(2, 12);
    const QString d = tree.addDevice(bus2, 10, SimUsbTree::keyboard()).node();
    const QString outer = tree.addHub(bus2, 2);
    const QString c = addChip(tree, outer, 3).node();
    const QString inner = tree.addHub(outer, 1);
    const QString b = addChip(tree, inner, 2).node();
    const QString a = addChip(tree, bus2, 1).node();
    // Bus 2: port 1, the hub on port 2 (its port 1 holds a hub, its port 3
    // a device), port 10. Then bus 10. libusb lists them by name, bus 10
    // first and "2-10" before "2-2".
    return {a, b, c, d, e};
}

void HubWalkTest::requestOrder()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    const QStringList order = buildTree(tree);

    walkHostControllers();

    QCOMPARE(requestedNodes(*tree.log()), order);
    QCOMPARE(chipMatchCount, 4);
    // A plain request on endpoint 0: no interface is claimed.
    for (const SimUsbRequest &request : tree.log()->requests())
        QVERIFY(request.kind != SimUsbRequest::ClaimInterface);
}

void HubWalkTest::hubsReceiveNoRequest()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    buildTree(tree);
    QCOMPARE(tree.hubNodes().size(), 4);

    walkHostControllers();

    // Root hubs and external hubs are not even opened.
    for (const SimUsbRequest &request : tree.log()->requests())
        QVERIFY2(!tree.hubNodes().contains(request.node), qPrintable(request.node));
    QCOMPARE(tree.log()->controlRequests().size(), 5);
}

void HubWalkTest::silentAndUnopenableDevices()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    const QString bus = tree.addBus(1);
    SimUsbDevice &silent = addChip(tree, bus, 1);
    silent.setAnswer(SimUsbDevice::Answer::Never);
    tree.addUnopenableDevice(bus, 2, SimUsbTree::vendorDevice(0x1209, 0x0002));
    const QString keyboard = tree.addDevice(bus, 3, SimUsbTree::keyboard()).node();
    const QString chip = addChip(tree, bus, 4).node();

    QElapsedTimer clock;
    clock.start();
    walkHostControllers();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(chipMatchCount, 1);
    // The silent device holds the walk for its one-second limit only, and
    // the walk goes on past the device it cannot open.
    QVERIFY2(elapsed >= 950 && elapsed < 2500, qPrintable(QString::number(elapsed)));
    QCOMPARE(requestedNodes(*tree.log()), (QStringList{silent.node(), keyboard, chip}));
    bool discarded = false;
    for (const SimUsbRequest &request : silent.requests())
        discarded = discarded || request.kind == SimUsbRequest::Discard;
    QVERIFY(discarded);
}

enum class Device { Answers, Stalls, NeverAnswers, CannotBeOpened };
Q_DECLARE_METATYPE(Device)

void HubWalkTest::leavesNothingOpen_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<int>("requests");      // that reach the device
    QTest::addColumn<int>("count");
    QTest::newRow("answers") << Device::Answers << 1 << 1;
    QTest::newRow("stalls") << Device::Stalls << 1 << 0;
    QTest::newRow("times out") << Device::NeverAnswers << 1 << 0;
    QTest::newRow("cannot be opened") << Device::CannotBeOpened << 0 << 0;
}

// Every device the walk opens is closed again, whatever it answered: a
// handle left behind holds the device's usbfs node until the program ends,
// one more with every Update.
void HubWalkTest::leavesNothingOpen()
{
    QFETCH(Device, device);
    QFETCH(int, requests);
    QFETCH(int, count);

    SimTestbed testbed;
    SimUsbTree tree(testbed);
    const QString bus = tree.addBus(1);
    if (device == Device::CannotBeOpened) {
        tree.addUnopenableDevice(bus, 1, SimUsbTree::vendorDevice(0x1209, 0x0001));
    } else {
        const QByteArray answer = device == Device::Stalls ? QByteArray() : chipDescriptor(SimController::chipName());
        SimUsbDevice &chip = addChip(tree, bus, 1, answer);
        if (device == Device::NeverAnswers)
            chip.setAnswer(SimUsbDevice::Answer::Never);
    }

    const int before = openFiles();
    walkHostControllers();

    const QStringList held = openFilesUnder(testbed.rootDir() + QStringLiteral("/dev/bus/usb"));
    QVERIFY2(held.isEmpty(), qPrintable(QStringLiteral("still open: ") + held.join(QStringLiteral(", "))));
    // Nor anything else of libusb's. A failed open costs umockdev's own
    // connection to its node handler, which it never closes, so that row
    // counts the nodes alone.
    if (device != Device::CannotBeOpened)
        QCOMPARE(openFilesSettled(before), before);
    QCOMPARE(chipMatchCount, count);
    QCOMPARE(tree.log()->controlRequests().size(), requests);
}

void HubWalkTest::controllerLeavesNormalModeForBootloader()
{
    SimTestbed testbed;
    SimUsbTree tree(testbed);
    SimController controller(testbed, tree.log());
    const QString bus = tree.addBus(1);
    tree.addDevice(bus, 1, SimUsbTree::keyboard());
    controller.plugIn(SimController::Identity::NormalMode, bus, 2);
    const QString normalNode = controller.usb(SimController::Identity::NormalMode)->node();

    walkHostControllers();

    QCOMPARE(chipMatchCount, 1);
    QCOMPARE(requestedNodes(*tree.log()).last(), normalNode);
    QTRY_VERIFY(!controller.isPlugged(SimController::Identity::NormalMode));
    QTRY_VERIFY(controller.isPlugged(SimController::Identity::Bootloader));
    QCOMPARE(controller.modeSwitches(), 1);
    QVERIFY(controller.plug(SimController::Identity::Bootloader).usbDevice().endsWith(QLatin1String("/1-2")));

    // The status poll now finds the bootloader, and only it.
    versionKnown = true;
    ControllerTransfer transfer;
    QVERIFY(transfer.pollController());
    QVERIFY(controllerFound);
    QVERIFY(versionKnown);
    QVERIFY(controller.bootloader().opens() > 0);
}

QTEST_GUILESS_MAIN(HubWalkTest)
#include "tst_hubwalk.moc"
