// SPDX-License-Identifier: MIT
// Counting the controllers attached, over the real hidapi, with simulated
// controllers beneath it: USB devices under any identity, each once
// however many HID nodes it has, and not one device opened.

#include "controllercount.h"
#include "simcontroller.h"
#include "simtestbed.h"

#include <QtTest>

#include <memory>

using Identity = SimController::Identity;

namespace {

constexpr int None = -1;
constexpr Identity AllIdentities[] = {Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader};

} // namespace

class ControllerCountTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper"); }
    void count_data();
    void count();
};

void ControllerCountTest::count_data()
{
    QTest::addColumn<int>("first");         // identity, or None
    QTest::addColumn<int>("second");        // identity, or None
    QTest::addColumn<int>("secondBus");     // the first is on bus 1
    QTest::addColumn<int>("hidInterfaces"); // of the first's normal mode
    QTest::addColumn<int>("expected");

    const int normal = int(Identity::NormalMode);
    const int boot = int(Identity::Bootloader);
    QTest::newRow("nothing") << None << None << 2 << 1 << 0;
    QTest::newRow("normal mode") << normal << None << 2 << 1 << 1;
    QTest::newRow("second identity") << int(Identity::Second) << None << 2 << 1 << 1;
    QTest::newRow("third identity") << int(Identity::Third) << None << 2 << 1 << 1;
    QTest::newRow("bootloader") << boot << None << 2 << 1 << 1;
    QTest::newRow("two HID interfaces, one device") << normal << None << 2 << 2 << 1;
    // Both first on their bus: the same device number on each.
    QTest::newRow("two in normal mode, two buses") << normal << normal << 2 << 1 << 2;
    QTest::newRow("two in normal mode, one bus") << normal << normal << 1 << 1 << 2;
    QTest::newRow("normal mode and a bootloader") << normal << boot << 2 << 1 << 2;
    QTest::newRow("two bootloaders") << boot << boot << 2 << 1 << 2;
    QTest::newRow("second and third identity") << int(Identity::Second) << int(Identity::Third) << 2 << 1 << 2;
    QTest::newRow("two interfaces and a bootloader") << normal << boot << 2 << 2 << 2;
}

void ControllerCountTest::count()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, secondBus);
    QFETCH(int, hidInterfaces);
    QFETCH(int, expected);

    SimTestbed testbed;
    const QString bus1 = testbed.addBus(1);
    const QString bus2 = testbed.addBus(2);
    SimController one(testbed, std::make_shared<SimUsbLog>(), hidInterfaces);
    SimController two(testbed);
    if (first != None)
        one.plugIn(Identity(first), bus1, 1);
    if (second != None)
        two.plugIn(Identity(second), secondBus == 1 ? bus1 : bus2, 2);

    QCOMPARE(attachedControllerCount(), expected);

    // Enumeration only: no node was opened, no USB request went out.
    for (SimController *controller : {&one, &two}) {
        for (const Identity identity : AllIdentities)
            QCOMPARE(controller->hid(identity).opens(), 0);
        if (SimHidDevice *interface = controller->secondInterface())
            QCOMPARE(interface->opens(), 0);
        QVERIFY(controller->usbLog()->requests().isEmpty());
    }
}

QTEST_GUILESS_MAIN(ControllerCountTest)
#include "tst_controllercount.moc"
