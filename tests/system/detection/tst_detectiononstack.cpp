// SPDX-License-Identifier: MIT
// Detection on the kernel's real USB stack: the version read from input
// reports through usbhid and hidraw, the identity probe while usbhid holds
// the interface, and the hub walk over two buses.

#include "controllertransfer.h"
#include "detectionstate.h"
#include "hubwalk.h"
#include "simusbipmachine.h"
#include "systemreport.h"
#include "usbmonitor.h"

#include <QFileInfo>
#include <QTest>

#include <libusb.h>

using Identity = SimControllerModel::Identity;

namespace {

constexpr int EnumerationMs = 15000;
constexpr int RootHubDevice = 1;
constexpr int StandardTypeMask = 0x60;  // bmRequestType's type bits: 0 standard

// Normal mode's input report with report id 1 in front.
QByteArray numberedDescriptor()
{
    return QByteArray::fromHex("0600ff0901a101150026ff0075088501950b09018102c0");
}

QString driverOf(const QString &interfacePath)
{
    return QFileInfo(interfacePath + QStringLiteral("/driver")).symLinkTarget().section(QLatin1Char('/'), -1);
}

QStringList chipRequests(const SimUsbLog &log)
{
    QStringList nodes;
    for (const SimUsbRequest &request : log.controlRequests()) {
        if (request.isStringRequest(SimControllerModel::ChipStringIndex, SimControllerModel::ChipLanguage))
            nodes << request.node;
    }
    return nodes;
}

} // namespace

class TestDetectionOnStack : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        clock.start();
        controllerFound = false;
        versionKnown = false;
        firmwareVersion.clear();
    }
    void cleanup() { clock.finish(); }

    void versionThroughUsbhid_data();
    void versionThroughUsbhid();
    void identityProbeWhileUsbhidOwnsTheInterface();
    void hubWalkOverTwoBuses();

private:
    SystemCaseClock clock{QStringLiteral("detection")};
};

void TestDetectionOnStack::versionThroughUsbhid_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("shown");
    QTest::newRow("unnumbered reports") << false << 110 << "1.10";
    QTest::newRow("numbered reports") << true << 115 << "1.15";
}

void TestDetectionOnStack::versionThroughUsbhid()
{
    QFETCH(bool, numbered);
    QFETCH(int, version);
    QFETCH(QString, shown);

    SimUsbipMachine machine;
    QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
    // Normal mode as the controller is, or under the same identity with its
    // report numbered.
    if (numbered) {
        auto hid = std::make_unique<SimHidModel>(numberedDescriptor());
        hid->setSteadyInputReport(QByteArray(1, '\x01') + SimControllerModel::versionReport(quint8(version)));
        SimUsbDescription description = SimControllerModel::usbDescription(Identity::NormalMode);
        description.interfaces[0].reportDescriptor = numberedDescriptor();
        QVERIFY2(machine.plugInDevice(description, std::move(hid), 0, 1), qPrintable(machine.problem()));
    } else {
        machine.controller().setFirmwareVersion(quint8(version));
        QVERIFY2(machine.plugIn(Identity::NormalMode, 0, 1), qPrintable(machine.problem()));
    }
    QVERIFY2(machine.waitForPort(0, 1, true, EnumerationMs), "normal mode did not enumerate");

    ControllerTransfer transfer;
    QVERIFY(transfer.pollController());
    QVERIFY(controllerFound);
    QVERIFY(versionKnown);
    QCOMPARE(firmwareVersion, shown);
}

void TestDetectionOnStack::identityProbeWhileUsbhidOwnsTheInterface()
{
    SimUsbipMachine machine;
    QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
    QVERIFY2(machine.plugIn(Identity::NormalMode, 0, 1), qPrintable(machine.problem()));
    QVERIFY2(machine.waitForDevice(Identity::NormalMode, EnumerationMs), "normal mode did not enumerate");
    const QString name = machine.deviceName(Identity::NormalMode);
    const QString interface = QStringLiteral("/sys/bus/usb/devices/%1/%1:1.0").arg(name);
    QCOMPARE(driverOf(interface), QStringLiteral("usbhid"));

    // As on a desktop: the interface is usbhid's, a claim is refused.
    libusb_context *context = nullptr;
    QCOMPARE(libusb_init(&context), 0);
    const auto id = SimControllerModel::usbId(Identity::NormalMode);
    libusb_device_handle *handle = libusb_open_device_with_vid_pid(context, id.vendorId, id.productId);
    QVERIFY(handle);
    const int claim = libusb_claim_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(context);
    QCOMPARE(claim, int(LIBUSB_ERROR_BUSY));

    machine.requests()->clear();
    ControllerTransfer transfer;
    transfer.probeIdentity();
    QVERIFY2(transfer.identityConfirmed, "the probe did not read the model string");

    int modelRequests = 0;
    for (const SimUsbRequest &request : machine.requests()->controlRequests()) {
        if (request.node == name
            && request.isStringRequest(SimControllerModel::ModelStringIndex, SimControllerModel::ModelLanguage))
            ++modelRequests;
    }
    QCOMPARE(modelRequests, 1);
    // The probe leaves the driver alone.
    QCOMPARE(driverOf(interface), QStringLiteral("usbhid"));
    QVERIFY(QFileInfo::exists(machine.hidrawNode(Identity::NormalMode)));
}

void TestDetectionOnStack::hubWalkOverTwoBuses()
{
    SimUsbipMachine machine;
    QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
    QVERIFY2(machine.vhci().busCount() >= 2, "a second vhci bus is needed");
    // vhci_hcd.0's bus: a vendor device, normal mode; vhci_hcd.1's: the
    // keyboard, the second identity.
    QVERIFY2(machine.plugInDevice(SimUsbDescription::vendorDevice(0x1209, 0x7501), nullptr, 0, 1),
             qPrintable(machine.problem()));
    QVERIFY2(machine.plugIn(Identity::NormalMode, 0, 2), qPrintable(machine.problem()));
    QVERIFY2(machine.plugInKeyboard(1, 1), qPrintable(machine.problem()));
    QVERIFY2(machine.plugIn(Identity::Second, 1, 3), qPrintable(machine.problem()));
    QVERIFY(machine.waitForPort(0, 1, false, EnumerationMs));
    QVERIFY(machine.waitForDevice(Identity::NormalMode, EnumerationMs));
    QVERIFY(machine.waitForKeyboard(EnumerationMs));
    QVERIFY(machine.waitForDevice(Identity::Second, EnumerationMs));
    const QStringList order{machine.vhci().deviceName(0, 1), machine.deviceName(Identity::NormalMode),
                            machine.keyboardName(), machine.deviceName(Identity::Second)};

    UsbMonitor monitor;
    const bool monitored = monitor.start();
    machine.requests()->clear();
    walkHostControllers();
    const QVector<UsbMonitor::Submission> seen = monitor.stop();

    // Buses in ascending order, ports in ascending order, each device once.
    QCOMPARE(chipRequests(*machine.requests()), order);
    QCOMPARE(chipMatchCount, 2);

    // No hub was asked: the root hubs are the kernel's own, so the kernel's
    // record says what reached them. Its hub driver talks to them in hub
    // class requests (port status as normal mode leaves); the walk's would
    // be standard ones.
    QVERIFY2(monitored, qPrintable(monitor.problem()));
    QStringList toHubs;
    int chipSubmissions = 0;
    for (const UsbMonitor::Submission &submission : seen) {
        const int requestType = submission.setup.left(2).toInt(nullptr, 16);
        if (submission.device == RootHubDevice && (requestType & StandardTypeMask) == 0)
            toHubs << QStringLiteral("bus %1: %2").arg(submission.bus).arg(submission.setup);
        if (submission.setup == QLatin1String("80 06 03ac 6068 00ff"))
            ++chipSubmissions;
    }
    QVERIFY2(toHubs.isEmpty(), qPrintable(toHubs.join(QStringLiteral("; "))));
    // The kernel's record proves it watched the walk. Its text reader keeps
    // a short queue and drops events when it is not read in time (seen once
    // under emulation while the interrupt endpoints ran), so what it saw is
    // a lower bound; the devices' own log above counts each request exactly.
    QVERIFY2(chipSubmissions >= 1 && chipSubmissions <= order.size(),
             qPrintable(QStringLiteral("%1 chip requests on the wire").arg(chipSubmissions)));

    // Normal mode answered, left, and came back on its port as the bootloader.
    QVERIFY(machine.waitForDevice(Identity::Bootloader, EnumerationMs));
    QCOMPARE(machine.deviceName(Identity::Bootloader), order.at(1));
    QCOMPARE(machine.modeSwitches(), 1);
}

QTEST_GUILESS_MAIN(TestDetectionOnStack)
#include "tst_detectiononstack.moc"
