// SPDX-License-Identifier: MIT
// ControllerTransfer over the real hidapi and libusb: which identity the
// status poll and the presence check take, the version read from normal
// mode's input report, and the model string probe over USB.

#include "controllertransfer.h"
#include "detectionstate.h"
#include "simcontroller.h"
#include "simtestbed.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>

#include <hidapi.h>

using Identity = SimController::Identity;
// QFETCH and addColumn can only carry types registered with the meta-type system, so both enums
// used as test data columns are declared here.
Q_DECLARE_METATYPE(SimController::Identity)
Q_DECLARE_METATYPE(SimUsbDevice::Answer)

namespace {

constexpr Identity AllIdentities[] = {Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader};

// A bus with the controller, each identity on its own port when plugged.
struct Bench
{
    // The controller and the hub both need the testbed, which works only because testbed is
    // declared before them below; members are built in declaration order, not in the order of this
    // list.
    Bench()
        : controller(testbed)
        , hub(testbed.addBus(1))
    {
    }

    // Each identity gets a port number from its own enum value, so two identities plugged at once
    // onto the same hub never share a port.
    void plugIn(Identity identity) { controller.plugIn(identity, hub, int(identity) + 1); }

    // Filters the controller's shared USB log down to the control requests sent to one identity's
    // USB node. An identity that is not plugged has no USB device, so the result is empty.
    QVector<SimUsbRequest> controlRequests(Identity identity)
    {
        QVector<SimUsbRequest> control;
        for (const SimUsbRequest &request : controller.usbLog()->controlRequests()) {
            if (controller.usb(identity) && request.node == controller.usb(identity)->node())
                control.append(request);
        }
        return control;
    }

    // Must stay the first member: controller and hub are built from it.
    SimTestbed testbed;
    SimController controller;
    const QString hub;
};

// Snapshot of the three detection globals. now() reads them, apply() writes them, and operator==
// lets QCOMPARE check all three at once.
struct DetectionState
{
    bool found;
    bool known;
    QString version;

    static DetectionState now() { return {controllerFound, versionKnown, firmwareVersion}; }
    void apply() const
    {
        controllerFound = found;
        versionKnown = known;
        firmwareVersion = version;
    }
    bool operator==(const DetectionState &other) const
    {
        return found == other.found && known == other.known && version == other.version;
    }
};

// The log line of the probe's candidate: fourteen characters, zeros included.
QRegularExpression exactLine(const QString &text)
{
    // The anchors and the escaping make the ignored debug line match only this exact text,
    // including embedded NUL characters, rather than any line that contains it.
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(text) + QLatin1Char('$'));
}

} // namespace

namespace QTest {
// Lets a failed QCOMPARE on DetectionState print all three fields instead of raw bytes.
template<>
char *toString(const DetectionState &state)
{
    return QTest::toString(QStringLiteral("found %1, known %2, version \"%3\"")
                               .arg(state.found).arg(state.known).arg(state.version));
}
} // namespace QTest

class ControllerTransferTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versionFromInputReport_data();
    void versionFromInputReport();
    void identityOrders_data();
    void identityOrders();
    void pollEffect_data();
    void pollEffect();
    void failedVersionRead_data();
    void failedVersionRead();
    void presenceCheck_data();
    void presenceCheck();

    void probeModelString_data();
    void probeModelString();
    void probeTransferFails_data();
    void probeTransferFails();
    void probeSecondIdentity();
    void probePrefersNormalMode();
    void probeKeepsStateWhenNothingOpens_data();
    void probeKeepsStateWhenNothingOpens();
};

void ControllerTransferTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
}

void ControllerTransferTest::init()
{
    // The detection state is global and outlives each test, so every test function starts from not
    // found, not known and an empty version.
    DetectionState{false, false, QString()}.apply();
}

void ControllerTransferTest::versionFromInputReport_data()
{
    QTest::addColumn<int>("versionByte");
    QTest::addColumn<QString>("text");

    // The text is the byte's decimal digits with a dot after the first digit: 115 gives "1.15", 10
    // gives "1.0", and 9 gives "9." with nothing after the dot.
    QTest::newRow("115") << 115 << "1.15";
    QTest::newRow("100") << 100 << "1.00";
    QTest::newRow("10") << 10 << "1.0";
    QTest::newRow("9") << 9 << "9.";
    QTest::newRow("0") << 0 << "0.";
    QTest::newRow("255") << 255 << "2.55";
}

void ControllerTransferTest::versionFromInputReport()
{
    QFETCH(int, versionByte);
    QFETCH(QString, text);

    Bench bench;
    bench.plugIn(Identity::NormalMode);
    bench.controller.sendVersionReport(quint8(versionByte));
    ControllerTransfer transfer;

    // Qt Test fails the row if this expected debug line (the raw byte in decimal) never appears,
    // so this also checks that the poll logs the byte.
    QTest::ignoreMessage(QtDebugMsg, QByteArray::number(versionByte).constData());
    QVERIFY(transfer.pollController());

    QCOMPARE(DetectionState::now(), (DetectionState{true, true, text}));
    // The queued report was read, not left behind for a later poll.
    QCOMPARE(bench.controller.hid(Identity::NormalMode).waitingInputReports(), 0);
    // The probe ran first, and nothing stays open.
    QVERIFY(transfer.identityConfirmed);
    QCOMPARE(bench.controller.hid(Identity::NormalMode).openHandles(), 0);
    QVERIFY(!transfer.pollHandle);
    QVERIFY(!transfer.usbHandle);
}

void ControllerTransferTest::identityOrders_data()
{
    QTest::addColumn<Identity>("first");
    QTest::addColumn<Identity>("second");
    QTest::addColumn<Identity>("pollTakes");
    QTest::addColumn<Identity>("presenceTakes");

    // Poll: normal, second, third, bootloader. Presence: second, normal,
    // bootloader, third.
    QTest::newRow("normal + second") << Identity::NormalMode << Identity::Second << Identity::NormalMode << Identity::Second;
    QTest::newRow("normal + third") << Identity::NormalMode << Identity::Third << Identity::NormalMode << Identity::NormalMode;
    QTest::newRow("normal + bootloader") << Identity::NormalMode << Identity::Bootloader << Identity::NormalMode << Identity::NormalMode;
    QTest::newRow("second + third") << Identity::Second << Identity::Third << Identity::Second << Identity::Second;
    QTest::newRow("second + bootloader") << Identity::Second << Identity::Bootloader << Identity::Second << Identity::Second;
    // Third plus bootloader splits the two orders: the poll reaches third before bootloader, but
    // the presence check tries bootloader before third.
    QTest::newRow("third + bootloader") << Identity::Third << Identity::Bootloader << Identity::Third << Identity::Bootloader;
}

void ControllerTransferTest::identityOrders()
{
    QFETCH(Identity, first);
    QFETCH(Identity, second);
    QFETCH(Identity, pollTakes);
    QFETCH(Identity, presenceTakes);

    Bench bench;
    bench.plugIn(first);
    bench.plugIn(second);
    bench.controller.sendVersionReport(115);
    ControllerTransfer transfer;

    // Counts HID opens for just the two plugged identities. Comparing these counts before and
    // after each call shows which identity that call took.
    auto opens = [&] {
        QMap<Identity, int> count;
        for (const Identity identity : {first, second})
            count[identity] = bench.controller.hid(identity).opens();
        return count;
    };

    const QMap<Identity, int> beforePoll = opens();
    QVERIFY(transfer.pollController());
    const QMap<Identity, int> afterPoll = opens();
    for (const Identity identity : {first, second}) {
        const bool opened = afterPoll[identity] > beforePoll[identity];
        QVERIFY2(opened == (identity == pollTakes), SimController::name(identity));
    }

    const DetectionState state{false, true, QStringLiteral("4.56")};
    state.apply();
    QVERIFY(transfer.findController());
    const QMap<Identity, int> afterPresence = opens();
    for (const Identity identity : {first, second}) {
        const bool opened = afterPresence[identity] > afterPoll[identity];
        QVERIFY2(opened == (identity == presenceTakes), SimController::name(identity));
    }
    QCOMPARE(DetectionState::now(), state);
    QVERIFY(!transfer.presenceHandle);
    for (const Identity identity : {first, second})
        QCOMPARE(bench.controller.hid(identity).openHandles(), 0);
}

void ControllerTransferTest::pollEffect_data()
{
    QTest::addColumn<bool>("attached");
    QTest::addColumn<Identity>("identity");
    QTest::addColumn<bool>("knownBefore");
    QTest::addColumn<bool>("returns");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("version");

    const QString before = QStringLiteral("7.77");
    QTest::newRow("normal mode: version rewritten")
        << true << Identity::NormalMode << false << true << true << "1.15";
    QTest::newRow("second identity: version hidden")
        << true << Identity::Second << true << true << false << before;
    QTest::newRow("third identity: version hidden")
        << true << Identity::Third << true << true << false << before;
    QTest::newRow("bootloader: shown version stays")
        << true << Identity::Bootloader << true << true << true << before;
    QTest::newRow("bootloader: hidden version stays hidden")
        << true << Identity::Bootloader << false << true << false << before;
    // With nothing attached, only found drops; the earlier version and its known flag are left for
    // the Disconnected display.
    QTest::newRow("none: last version stays beside Disconnected")
        << false << Identity::NormalMode << true << false << true << before;
}

void ControllerTransferTest::pollEffect()
{
    QFETCH(bool, attached);
    QFETCH(Identity, identity);
    QFETCH(bool, knownBefore);
    QFETCH(bool, returns);
    QFETCH(bool, known);
    QFETCH(QString, version);

    Bench bench;
    if (attached)
        bench.plugIn(identity);
    // The report is queued in every row, but only a poll that takes normal mode reads it. That is
    // why only the first row ends with "1.15".
    bench.controller.sendVersionReport(115);
    // controllerFound starts opposite to what the poll must leave.
    DetectionState{!returns, knownBefore, QStringLiteral("7.77")}.apply();

    ControllerTransfer transfer;
    QCOMPARE(transfer.pollController(), returns);
    QCOMPARE(DetectionState::now(), (DetectionState{returns, known, version}));
    QVERIFY(!transfer.pollHandle);
}

void ControllerTransferTest::failedVersionRead_data()
{
    QTest::addColumn<QByteArray>("report");    // empty: the controller sends nothing
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // No report means the read waits out its 4 s limit. The bounds allow 3900 to 6000 ms for timer
    // slack.
    QTest::newRow("no report within the read's 4 s") << QByteArray() << 3900 << 6000;
    // Ten data bytes: eleven with the id, one short of the version byte.
    QTest::newRow("report one byte short")
        << SimController::versionReport(115).left(SimController::InputReportLength - 1) << 0 << 2000;
}

void ControllerTransferTest::failedVersionRead()
{
    QFETCH(QByteArray, report);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    Bench bench;
    bench.plugIn(Identity::NormalMode);
    if (!report.isEmpty())
        bench.controller.hid(Identity::NormalMode).sendInputReport(report);
    // Known starts true with "1.15", so the row shows that a failed read clears known and still
    // keeps the last text.
    DetectionState{false, true, QStringLiteral("1.15")}.apply();

    ControllerTransfer transfer;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(transfer.pollController());
    const qint64 elapsed = clock.elapsed();

    // Attached, but no version to show: never "0.".
    QCOMPARE(DetectionState::now(), (DetectionState{true, false, QStringLiteral("1.15")}));
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(bench.controller.hid(Identity::NormalMode).openHandles(), 0);
}

void ControllerTransferTest::presenceCheck_data()
{
    QTest::addColumn<bool>("attached");
    QTest::addColumn<Identity>("identity");

    for (const Identity identity : AllIdentities)
        QTest::newRow(SimController::name(identity)) << true << identity;
    QTest::newRow("nothing attached") << false << Identity::NormalMode;
}

void ControllerTransferTest::presenceCheck()
{
    QFETCH(bool, attached);
    QFETCH(Identity, identity);

    Bench bench;
    if (attached)
        bench.plugIn(identity);
    // Found is set opposite to attached, so any write by the presence check would show up in the
    // comparison.
    const DetectionState state{!attached, false, QStringLiteral("3.21")};
    state.apply();

    ControllerTransfer transfer;
    // The presence check must not run the probe; a probe would both log USB requests and could
    // clear this flag.
    transfer.identityConfirmed = true;
    QCOMPARE(transfer.findController(), attached);
    // No state written, no probe run, nothing left open.
    QCOMPARE(DetectionState::now(), state);
    QVERIFY(transfer.identityConfirmed);
    QVERIFY(bench.controller.usbLog()->requests().isEmpty());
    QVERIFY(!transfer.presenceHandle);
    QCOMPARE(bench.controller.hid(identity).openHandles(), 0);
}

void ControllerTransferTest::probeModelString_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("candidate");

    const QString name = SimController::modelName();
    QTest::newRow("exact") << name << true << name;
    // The probe compares only the first fourteen characters of the descriptor, so a longer model
    // string whose prefix matches still confirms.
    QTest::newRow("longer: first 14 count") << name + QStringLiteral(" Pro") << true << name;
    QTest::newRow("shorter: zeros fill") << QStringLiteral("RU1 Tandem") << false
                                          << QStringLiteral("RU1 Tandem") + QString(4, QChar(0));
    QTest::newRow("case differs") << QStringLiteral("RU1 Tandem ARC") << false << QStringLiteral("RU1 Tandem ARC");
    // U+0141 and U+0142 have the low bytes of "A" and "B".
    QTest::newRow("non-Latin-1, low byte matches") << QStringLiteral("RU1 Tandem \u0141rc") << true << name;
    QTest::newRow("non-Latin-1, low byte differs") << QStringLiteral("RU1 Tandem \u0142rc") << false
                                                   << QStringLiteral("RU1 Tandem Brc");
}

void ControllerTransferTest::probeModelString()
{
    QFETCH(QString, model);
    QFETCH(bool, confirmed);
    QFETCH(QString, candidate);

    Bench bench;
    const QByteArray descriptor = SimUsbDevice::stringDescriptor(model);
    bench.controller.setModelDescriptor(descriptor);
    bench.plugIn(Identity::NormalMode);

    ControllerTransfer transfer;
    // The flag starts opposite to the expected result, so the probe has to write it in both
    // directions.
    transfer.identityConfirmed = !confirmed;
    // The probe is expected to log the descriptor's byte length and then its fourteen-character
    // candidate; each missing line fails the row.
    QTest::ignoreMessage(QtDebugMsg, QByteArray::number(descriptor.size()).constData());
    QTest::ignoreMessage(QtDebugMsg, exactLine(candidate));
    transfer.probeIdentity();

    QCOMPARE(transfer.identityConfirmed, confirmed);
    QVERIFY(!transfer.usbHandle);

    // Interface 0 claimed (usbhid owns it: refused), then one request for
    // string 2 in language 0, which needs no claim.
    const QVector<SimUsbRequest> requests = bench.controller.usb(Identity::NormalMode)->requests();
    // Records the first claim of interface 0. The loop also asserts that at most one control
    // request was sent.
    int claim = -1;
    int control = -1;
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].kind == SimUsbRequest::ClaimInterface && requests[i].interfaceNumber == 0 && claim < 0)
            claim = i;
        if (requests[i].kind == SimUsbRequest::Control) {
            QCOMPARE(control, -1);
            control = i;
        }
    }
    QVERIFY(claim >= 0);
    QCOMPARE(requests[claim].error, EBUSY);
    QVERIFY(control > claim);
    const SimUsbRequest &request = requests[control];
    // A standard device-to-host GET_DESCRIPTOR request for a string descriptor (type 3 in the high
    // byte, index 2 in the low byte), asking for up to 255 bytes.
    QCOMPARE(request.requestType, quint8(0x80));
    QCOMPARE(request.request, quint8(6));
    QCOMPARE(request.value, quint16(0x0302));
    QCOMPARE(request.index, quint16(0));
    QCOMPARE(request.length, quint16(255));
}

void ControllerTransferTest::probeTransferFails_data()
{
    QTest::addColumn<SimUsbDevice::Answer>("answer");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // The two error values are libusb's pipe error for a stall and its timeout error. A stall
    // fails at once; a device that never answers is given up after about one second.
    QTest::newRow("stall") << SimUsbDevice::Answer::Stall << int(-9) << 0 << 900;
    // The transfer's bounded wait: the window is not held for good.
    QTest::newRow("never answers") << SimUsbDevice::Answer::Never << int(-7) << 950 << 1900;
}

void ControllerTransferTest::probeTransferFails()
{
    QFETCH(SimUsbDevice::Answer, answer);
    QFETCH(int, error);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    Bench bench;
    bench.controller.setUsbAnswer(answer);
    bench.plugIn(Identity::NormalMode);

    ControllerTransfer transfer;
    // Starts confirmed so that the failed transfer must clear the flag.
    transfer.identityConfirmed = true;
    QTest::ignoreMessage(QtDebugMsg, QByteArray::number(error).constData());
    // A failed transfer leaves the candidate as fourteen NULs, and that is what gets logged.
    QTest::ignoreMessage(QtDebugMsg, exactLine(QString(14, QChar(0))));
    QElapsedTimer clock;
    clock.start();
    transfer.probeIdentity();
    const qint64 elapsed = clock.elapsed();

    QVERIFY(!transfer.identityConfirmed);
    QVERIFY(!transfer.usbHandle);
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
}

void ControllerTransferTest::probeSecondIdentity()
{
    Bench bench;
    bench.plugIn(Identity::Second);

    ControllerTransfer transfer;
    transfer.probeIdentity();

    QVERIFY(transfer.identityConfirmed);
    const QVector<SimUsbRequest> control = bench.controlRequests(Identity::Second);
    // With only the second identity attached, the probe uses it and sends exactly one request, the
    // model string in its language.
    QCOMPARE(control.size(), 1);
    QVERIFY(control[0].isStringRequest(SimController::ModelStringIndex, SimController::ModelLanguage));
}

void ControllerTransferTest::probePrefersNormalMode()
{
    Bench bench;
    bench.plugIn(Identity::Second);
    bench.plugIn(Identity::NormalMode);
    // Only the second identity would confirm.
    bench.controller.usb(Identity::NormalMode)->setString(SimController::ModelStringIndex, SimController::ModelLanguage,
                                                          QStringLiteral("Some Other Pad"));

    ControllerTransfer transfer;
    // Normal mode is probed first even though its string fails. The second identity, which would
    // confirm, gets no request at all, so there is no fallback once normal mode answers.
    transfer.identityConfirmed = true;
    transfer.probeIdentity();

    QVERIFY(!transfer.identityConfirmed);
    QCOMPARE(bench.controlRequests(Identity::NormalMode).size(), 1);
    QVERIFY(bench.controlRequests(Identity::Second).isEmpty());
}

void ControllerTransferTest::probeKeepsStateWhenNothingOpens_data()
{
    QTest::addColumn<bool>("attached");
    QTest::addColumn<Identity>("identity");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("absent, was confirmed") << false << Identity::NormalMode << true;
    QTest::newRow("absent, was not confirmed") << false << Identity::NormalMode << false;
    QTest::newRow("bootloader only") << true << Identity::Bootloader << true;
    QTest::newRow("third identity only") << true << Identity::Third << true;
}

// When neither normal mode nor the second identity is present, no USB handle opens. The probe then
// sends nothing and leaves the previous confirmation as it was, whether true or false.
void ControllerTransferTest::probeKeepsStateWhenNothingOpens()
{
    QFETCH(bool, attached);
    QFETCH(Identity, identity);
    QFETCH(bool, confirmed);

    Bench bench;
    if (attached)
        bench.plugIn(identity);

    ControllerTransfer transfer;
    transfer.identityConfirmed = confirmed;
    transfer.probeIdentity();

    QCOMPARE(transfer.identityConfirmed, confirmed);
    QVERIFY(!transfer.usbHandle);
    QVERIFY(bench.controller.usbLog()->controlRequests().isEmpty());
}

// A core application with no GUI is enough here, since every device is simulated and no window is
// shown.
QTEST_GUILESS_MAIN(ControllerTransferTest)
#include "tst_controllertransfer.moc"
