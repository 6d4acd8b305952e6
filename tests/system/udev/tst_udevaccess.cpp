// SPDX-License-Identifier: MIT
// The real udevd with packaging/70-vorlane.rules, on the real kernel's
// nodes: the hidraw and usbfs nodes of the controller under each of its
// four identities get the uaccess tag, and a keyboard's do not. Without
// logind the tag sets no ACL, so the tag is what is checked.

#include "simusbipmachine.h"
#include "systemreport.h"
#include "usbnodes.h"

#include <QTest>

namespace {

using Identity = SimControllerModel::Identity;

constexpr int EnumerationTimeoutMs = 20000;
constexpr int SettleTimeoutMs = 20000;
const QString Uaccess = QStringLiteral("uaccess");

// -1 stands for the keyboard.
constexpr int Keyboard = -1;

} // namespace

class TestUdevAccess : public QObject
{
    Q_OBJECT

private slots:
    void init() { clock.start(); }
    void cleanup() { clock.finish(); }

    void uaccessTag_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("tagged");
        for (const Identity identity : SimControllerModel::Identities)
            QTest::newRow(SimControllerModel::name(identity)) << int(identity) << true;
        QTest::newRow("keyboard") << Keyboard << false;
    }

    void uaccessTag()
    {
        QFETCH(int, device);
        QFETCH(bool, tagged);

        SimUsbipMachine machine;
        QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
        const bool keyboard = device == Keyboard;
        const Identity identity = Identity(device);
        if (keyboard) {
            QVERIFY2(machine.plugInKeyboard(), qPrintable(machine.problem()));
            QVERIFY(machine.waitForKeyboard(EnumerationTimeoutMs));
        } else {
            QVERIFY2(machine.plugIn(identity), qPrintable(machine.problem()));
            QVERIFY(machine.waitForDevice(identity, EnumerationTimeoutMs));
        }
        QVERIFY(SimUsbipMachine::settleUdev(SettleTimeoutMs));

        const QString name = keyboard ? machine.keyboardName() : machine.deviceName(identity);
        const UsbNodes nodes = usbNodes(name);
        QVERIFY2(!nodes.usb.isEmpty(), qPrintable(QStringLiteral("no usbfs node for %1").arg(name)));
        QCOMPARE(nodes.hidraw.size(), 1);

        for (const QString &node : QStringList{nodes.usb} + nodes.hidraw) {
            QString error;
            const UdevTags tags = udevTags(node, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const QString seen = QStringLiteral("%1: TAGS=%2 CURRENT_TAGS=%3")
                                     .arg(node, tags.tags.join(QLatin1Char(':')), tags.current.join(QLatin1Char(':')));
            QVERIFY2(tags.tags.contains(Uaccess) == tagged, qPrintable(seen));
            QVERIFY2(tags.current.contains(Uaccess) == tagged, qPrintable(seen));
        }
    }

private:
    SystemCaseClock clock{QStringLiteral("udev")};
};

QTEST_GUILESS_MAIN(TestUdevAccess)
#include "tst_udevaccess.moc"
