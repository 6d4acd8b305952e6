// SPDX-License-Identifier: MIT
// The guest the system tier runs on is what the other programs take for
// granted: root, the kernel's USB core with the two-speed root hubs of every
// vhci controller and no other USB device, nothing for hidapi yet, the HID
// and USB/IP drivers loaded, udevd answering with our rules in place.

#include "systemreport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <hidapi.h>
#include <libusb.h>
#include <unistd.h>

namespace {

constexpr quint16 LinuxFoundation = 0x1d6b;
constexpr quint16 HighSpeedRootHub = 0x0002;
constexpr quint16 SuperSpeedRootHub = 0x0003;
// vhci-hcd's default: 8 controllers, each with a high-speed and a
// super-speed root hub.
constexpr int VhciBuses = 16;

} // namespace

class TestGuestMachine : public QObject
{
    Q_OBJECT

private slots:
    void init() { clock.start(); }
    void cleanup() { clock.finish(); }

    void asRootInTheGuest()
    {
        QCOMPARE(geteuid(), 0u);
        QVERIFY2(!qEnvironmentVariableIsEmpty("VORLANE_GUEST_OUT"), "not inside the guest");
    }

    void driversLoaded_data()
    {
        QTest::addColumn<QString>("module");
        QTest::newRow("vhci_hcd") << "vhci_hcd";
        QTest::newRow("usbip_core") << "usbip_core";
        QTest::newRow("usbhid") << "usbhid";
        QTest::newRow("hid_generic") << "hid_generic";
    }
    void driversLoaded()
    {
        QFETCH(QString, module);
        QVERIFY2(QDir(QStringLiteral("/sys/module/") + module).exists(), qPrintable(module + " is not loaded"));
    }

    void onlyVhciRootHubsOnUsb()
    {
        libusb_context *context = nullptr;
        QCOMPARE(libusb_init(&context), 0);
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        QSet<int> buses;
        QStringList strangers;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            libusb_get_device_descriptor(list[i], &descriptor);
            const bool rootHub = descriptor.idVendor == LinuxFoundation
                && (descriptor.idProduct == HighSpeedRootHub || descriptor.idProduct == SuperSpeedRootHub);
            if (rootHub)
                buses.insert(libusb_get_bus_number(list[i]));
            else
                strangers << QStringLiteral("%1:%2").arg(descriptor.idVendor, 4, 16, QLatin1Char('0'))
                                 .arg(descriptor.idProduct, 4, 16, QLatin1Char('0'));
        }
        libusb_free_device_list(list, 1);
        libusb_exit(context);
        QVERIFY2(strangers.isEmpty(), qPrintable(strangers.join(QLatin1Char(' '))));
        QCOMPARE(buses.size(), VhciBuses);
    }

    void nothingForHidapi()
    {
        QCOMPARE(hid_init(), 0);
        hid_device_info *devices = hid_enumerate(0, 0);
        const bool none = devices == nullptr;
        hid_free_enumeration(devices);
        hid_exit();
        QVERIFY(none);
    }

    void udevWithOurRules()
    {
        QVERIFY(QFile::exists(QStringLiteral("/etc/udev/rules.d/70-vorlane.rules")));
        QProcess ping;
        ping.start(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--ping")});
        QVERIFY(ping.waitForFinished(10000));
        QCOMPARE(ping.exitCode(), 0);
    }

private:
    SystemCaseClock clock{QStringLiteral("machine")};
};

QTEST_GUILESS_MAIN(TestGuestMachine)
#include "tst_guestmachine.moc"
