// SPDX-License-Identifier: MIT
// The real vorlane binary on a virtual X server inside the guest, as root,
// walked through its wizard from the outside while the kernel's own USB
// stack (vhci-hcd, usbhid, hidraw, usbfs, udev) carries the simulated
// controller and a keyboard over USB/IP, each on a bus of its own.

#include "bundledimage.h"
#include "formgeometry.h"
#include "guestwalk.h"
#include "progressbarreading.h"
#include "simusbipmachine.h"
#include "systemreport.h"
#include "nativeupdater.h"
#include "usbmonitor.h"
#include "wiretable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <cerrno>

using namespace WizardWindows;
using Identity = SimControllerModel::Identity;

namespace {

using namespace GuestWalk;

// usbhid's limit for a control request (USB_CTRL_SET_TIMEOUT), and how much
// later than that the dialog may come under software emulation.
constexpr int KernelControlTimeoutMs = 5000;
constexpr int DialogSlackMs = 15000;

constexpr quint8 VersionBefore = 110;
constexpr int BlockCount = SimBootloaderModel::BlockCount;
constexpr int Exchanges = 1 + BlockCount + 2 * BlockCount + 1;
constexpr int ProgressDone = 2 * BlockCount;
static_assert(ProgressDone == ProgressBarReading::ProgressDone, "the bar's reading and the run agree on its end");
// A wrong read-back of block 37: its request is announced by progress
// value 256 + 37, and its read is the run's last exchange.
constexpr int BadBlock = 37;
constexpr int LastStepBeforeBadBlock = BlockCount + BadBlock;
constexpr int ExchangesToBadBlock = 1 + BlockCount + 2 * (BadBlock + 1);
constexpr int VanishAt = 400;
constexpr int StopAnsweringAt = 300;
// Longer than normal mode takes to answer the walk's request and leave, and
// many search ticks, had either been started.
constexpr unsigned long NothingSentMs = 4000;
// A control request's type bits: class requests carry the feature reports.
constexpr int RequestTypeMask = 0x60;
constexpr int ClassRequest = 0x20;
const QString ChipSetup = QStringLiteral("80 06 03ac 6068 00ff");
const QString ModelSetup = QStringLiteral("80 06 0302 0000 00ff");

QString sourcePath(const char *relative)
{
    return QDir(QStringLiteral(VORLANE_SOURCE_DIR)).filePath(QLatin1String(relative));
}

int barValue(const QString &picture)
{
    return ProgressBarReading::valueIn(picture, sourcePath(MainForm));
}

bool barShows(int seen, int value)
{
    return ProgressBarReading::shows(seen, value, sourcePath(MainForm));
}

// The extra-devices dialog has the not-successful dialog's size and
// heading; its text alone starts left of where the other's does: ink in the
// strip between them.
bool showsExtraDevicesText(const QString &picture)
{
    const QImage image(picture);
    const QRect ownText = formWidgetRect(sourcePath(ExtraDevicesForm), QStringLiteral("label_2"));
    const QRect otherText = formWidgetRect(sourcePath(NotSuccessfulForm), QStringLiteral("label_2"));
    if (image.isNull() || ownText.isEmpty() || otherText.isEmpty())
        return false;
    const QRgb background = image.pixel(ownText.left() - 1, ownText.top());
    int ink = 0;
    for (int y = ownText.top(); y <= ownText.bottom(); ++y) {
        for (int x = ownText.left(); x < otherText.left(); ++x)
            ink += qGray(image.pixel(x, y)) + 64 < qGray(background) ? 1 : 0;
    }
    return ink > 0;
}

// The bus and device number of a usbfs node, /dev/bus/usb/BBB/DDD.
QPair<int, int> busAndDevice(const QString &usbfsNode)
{
    const QStringList parts = usbfsNode.split(QLatin1Char('/'));
    return parts.size() < 2 ? qMakePair(-1, -1)
                            : qMakePair(parts.at(parts.size() - 2).toInt(), parts.last().toInt());
}

XWindow uncover(WizardWalk &walk, const XWindow &dialog, const XWindow &mainWindow, const QString &picture,
                int *barSeen)
{
    return ProgressBarReading::uncover(walk, dialog, mainWindow, picture, sourcePath(MainForm), Limits.step, barSeen);
}

// node: the kernel's name of the device; empty: any device.
int chipRequestsTo(const SimUsbLog &log, const QString &node)
{
    int found = 0;
    for (const SimUsbRequest &request : log.controlRequests()) {
        if ((node.isEmpty() || request.node == node)
            && request.isStringRequest(SimControllerModel::ChipStringIndex, SimControllerModel::ChipLanguage))
            ++found;
    }
    return found;
}

QString describe(const QVector<SimUsbRequest> &requests)
{
    QStringList lines;
    for (const SimUsbRequest &r : requests) {
        lines << QStringLiteral("%1: %2 %3 %4 %5 %6")
                     .arg(r.node)
                     .arg(r.requestType, 2, 16, QLatin1Char('0'))
                     .arg(r.request, 2, 16, QLatin1Char('0'))
                     .arg(r.value, 4, 16, QLatin1Char('0'))
                     .arg(r.index, 4, 16, QLatin1Char('0'))
                     .arg(r.length);
    }
    return lines.join(QStringLiteral("; "));
}

} // namespace

class TestWizardScenarios : public QObject
{
    Q_OBJECT

private slots:
    void init() { clock.start(); }
    void cleanup() { clock.finish(lastFailure); lastFailure.clear(); }

    // The whole wizard with the controller in normal mode on one bus and a
    // keyboard on the other: the version read from real input reports, the
    // hub walk's request reaching both, the switch to the bootloader, 770
    // exchanges as the wire table has them, the flash holding the image,
    // the calibration pages and the prompt for the next controller.
    void success()
    {
        SimUsbipMachine machine;
        machine.controller().setFirmwareVersion(VersionBefore);
        plugIn(machine, Identity::NormalMode);
        QVERIFY(!QTest::currentTestFailed());
        const QString controllerNode = machine.deviceName(Identity::NormalMode);
        const QString keyboardNode = machine.keyboardName();

        int barAtSuccess = -1;
        const UpdaterRun run = screen.run(QStringLiteral("success"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("success"));
            XWindow dialog = steps.updateEndsIn(mainWindow, isSuccess, isNotSuccessful,
                                                QStringLiteral("the update successful dialog"));
            dialog = uncover(walk, dialog, mainWindow, QStringLiteral("success-3-bar-at-the-end"), &barAtSuccess);
            walk.shoot(dialog, QStringLiteral("success-4-update-successful"));
            const XWindow again = steps.calibrateAndGoAgain(dialog, QStringLiteral("success"), 5);
            steps.closeTheUpdater(again);
        }, RunLimitMs);
        check(run);

        QVERIFY2(run.log.contains(QString::number(VersionBefore)),
                 "the updater never logged the version it read from the input reports");
        QCOMPARE(machine.modeSwitches(), 1);
        QCOMPARE(chipRequestsTo(*machine.requests(), controllerNode), 1);
        QCOMPARE(chipRequestsTo(*machine.requests(), keyboardNode), 1);
        checkWholeRun(machine.bootloader().exchanges());
        QCOMPARE(machine.bootloader().flash(), bundledImage());
        QVERIFY2(barShows(barAtSuccess, ProgressDone), qPrintable(QString::number(barAtSuccess)));
    }

    // A wrong read-back of block 37: the not-successful dialog over the bar
    // at 293, no closing command.
    void failureAtBlock37()
    {
        SimUsbipMachine machine;
        machine.bootloader().corruptBlock(BadBlock);
        plugIn(machine, Identity::NormalMode);
        QVERIFY(!QTest::currentTestFailed());

        int barAtFailure = -1;
        int barAfter = -1;
        const UpdaterRun run = screen.run(QStringLiteral("failure"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("failure"));
            XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                QStringLiteral("the not-successful dialog"));
            dialog = uncover(walk, dialog, mainWindow, QStringLiteral("failure-3-bar-at-block-37"), &barAtFailure);
            walk.shoot(dialog, QStringLiteral("failure-4-not-successful"));
            steps.acknowledge(dialog, NotSuccessfulOk);
            barAfter = barValue(walk.shoot(mainWindow, QStringLiteral("failure-5-acknowledged")));
            steps.closeTheUpdater(mainWindow);
        }, RunLimitMs);
        check(run);

        const QVector<SimHidExchange> exchanges = machine.bootloader().exchanges();
        QCOMPARE(exchanges.size(), ExchangesToBadBlock);
        const QString difference = wireDifference(exchanges, wireTable(bundledImage()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(!closingCommandSent(exchanges));
        QVERIFY2(barShows(barAtFailure, LastStepBeforeBadBlock), qPrintable(QString::number(barAtFailure)));
        QCOMPARE(barAfter, 0);
    }

    // Only the bootloader on the bus from the start: updated all the same.
    void recovery()
    {
        SimUsbipMachine machine;
        plugIn(machine, Identity::Bootloader);
        QVERIFY(!QTest::currentTestFailed());

        const UpdaterRun run = screen.run(QStringLiteral("recovery"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("recovery"));
            const XWindow dialog = steps.updateEndsIn(mainWindow, isSuccess, isNotSuccessful,
                                                      QStringLiteral("the update successful dialog"));
            walk.shoot(dialog, QStringLiteral("recovery-3-update-successful"));
            steps.dismiss(dialog);
            steps.closeTheUpdater(mainWindow);
        }, RunLimitMs);
        check(run);

        QCOMPARE(machine.modeSwitches(), 0);
        checkWholeRun(machine.bootloader().exchanges());
        QCOMPARE(machine.bootloader().flash(), bundledImage());
    }

    // No controller, a keyboard: Update gives the not-successful dialog,
    // once, no device hears of it, and the main window stays for another
    // try.
    void absent()
    {
        SimUsbipMachine machine;
        plugInKeyboard(machine);
        QVERIFY(!QTest::currentTestFailed());

        QVector<SimUsbRequest> duringUpdate;
        int barAfter = -1;
        const UpdaterRun run = screen.run(QStringLiteral("absent"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("absent"));
            const int before = machine.requests()->controlRequests().size();
            const XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                      QStringLiteral("the not-successful dialog"));
            walk.shoot(dialog, QStringLiteral("absent-3-not-successful"));
            duringUpdate = machine.requests()->controlRequests().mid(before);
            const int dialogs = steps.onScreen(isNotSuccessful);
            if (dialogs != 1)
                walk.fail(QStringLiteral("%1 not-successful dialogs on screen").arg(dialogs));
            steps.acknowledge(dialog, NotSuccessfulOk);
            barAfter = barValue(walk.shoot(mainWindow, QStringLiteral("absent-4-acknowledged")));
            steps.closeTheUpdater(mainWindow);
        }, RunLimitMs);
        check(run);

        QVERIFY2(duringUpdate.isEmpty(), qPrintable(describe(duringUpdate)));
        QCOMPARE(barAfter, 0);
    }

    // The bootloader leaves the bus at exchange 400: one failure dialog, no
    // hang, the poll goes on; plugged in again it comes back as the
    // bootloader (its firmware unfinished), and a second Update succeeds.
    void unpluggedMidWrite()
    {
        SimUsbipMachine machine;
        machine.bootloader().vanishAt(VanishAt);
        plugIn(machine, Identity::NormalMode);
        QVERIFY(!QTest::currentTestFailed());

        QString replugProblem;
        const UpdaterRun run = screen.run(QStringLiteral("unplugged"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("unplugged"));
            const XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                      QStringLiteral("the not-successful dialog"));
            steps.acknowledgeTheOnlyFailure(dialog, QStringLiteral("unplugged"));
            const QString unplugged = steps.noSecondFailure(mainWindow, QStringLiteral("unplugged"));

            if (!machine.plugIn(Identity::Bootloader) || !machine.waitForDevice(Identity::Bootloader, EnumerationTimeoutMs)) {
                replugProblem = machine.problem();
                walk.fail(QStringLiteral("the bootloader could not be plugged in again: %1").arg(replugProblem));
            }
            // The status poll sees it: the window changes by itself.
            walk.shootChanged(mainWindow, QStringLiteral("unplugged-5-back-as-bootloader"), unplugged);
            const XWindow success = steps.updateEndsIn(mainWindow, isSuccess, isNotSuccessful,
                                                       QStringLiteral("the update successful dialog"));
            walk.shoot(success, QStringLiteral("unplugged-6-update-successful"));
            steps.dismiss(success);
            steps.closeTheUpdater(mainWindow);
        }, RunLimitMs);
        check(run);

        const QVector<SimHidExchange> exchanges = machine.bootloader().exchanges();
        QCOMPARE(exchanges.size(), VanishAt + Exchanges);
        const QVector<SimHidExchange> first = exchanges.mid(0, VanishAt);
        const QVector<WireReport> table = wireTable(bundledImage());
        const QString beforeVanishing = wireDifference(first.mid(0, VanishAt - 1), table);
        QVERIFY2(beforeVanishing.isEmpty(), qPrintable(beforeVanishing));
        QCOMPARE(first.last().error, ENODEV);
        QVERIFY(!closingCommandSent(first));
        checkWholeRun(exchanges.mid(VanishAt));
        QCOMPARE(machine.bootloader().flash(), bundledImage());
    }

    // The bootloader stops answering control requests mid-run: the failure
    // dialog within the kernel's control time-out, and nothing hangs.
    void bootloaderStopsAnswering()
    {
        SimUsbipMachine machine;
        machine.controller().usb(Identity::Bootloader).stopAnsweringAt(StopAnsweringAt);
        plugIn(machine, Identity::NormalMode);
        QVERIFY(!QTest::currentTestFailed());

        qint64 silentMs = -1;
        const UpdaterRun run = screen.run(QStringLiteral("silent"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("silent"));
            walk.click(mainWindow, UpdateButton);
            // From the last exchange the bootloader answered to the dialog.
            QElapsedTimer sinceLastAnswer;
            int answered = -1;
            const XWindow dialog = walk.waitForWindow(
                QStringLiteral("the not-successful dialog"), Limits.update,
                [&](const XWindow &w) {
                    if (isSuccess(w))
                        walk.fail(QStringLiteral("the update succeeded with a silent bootloader"));
                    const int now = machine.bootloader().exchangeCount();
                    if (now != answered) {
                        answered = now;
                        sinceLastAnswer.start();
                    }
                    return isNotSuccessful(w);
                },
                nothing);
            silentMs = sinceLastAnswer.elapsed();
            walk.shoot(dialog, QStringLiteral("silent-3-not-successful"));
            steps.acknowledge(dialog, NotSuccessfulOk);
            walk.shoot(mainWindow, QStringLiteral("silent-4-acknowledged"));
            steps.closeTheUpdater(mainWindow);
        }, RunLimitMs);
        check(run);

        QCOMPARE(machine.bootloader().exchangeCount(), StopAnsweringAt - 1);
        QVERIFY(!closingCommandSent(machine.bootloader().exchanges()));
        QVERIFY2(silentMs >= KernelControlTimeoutMs - 500 && silentMs <= KernelControlTimeoutMs + DialogSlackMs,
                 qPrintable(QStringLiteral("the dialog came %1 ms after the last answer").arg(silentMs)));
    }

    // Two controllers in normal mode, one on each bus: Update brings the
    // extra-devices dialog, and the kernel's own record shows neither the
    // walk's request nor a feature report reaching either; the poll goes
    // on. With the second unplugged, the next Update writes the first.
    void twoControllers()
    {
        SimUsbipMachine machine;
        SimUsbipController &other = machine.secondController();
        machine.controller().setFirmwareVersion(VersionBefore);
        other.model().setFirmwareVersion(VersionBefore);
        QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
        QVERIFY2(machine.vhci().busCount() >= 2, "a second vhci bus is needed");
        QVERIFY2(machine.plugIn(Identity::NormalMode, 0, 1), qPrintable(machine.problem()));
        QVERIFY2(other.plugIn(Identity::NormalMode, 1, 1), qPrintable(machine.problem()));
        QVERIFY2(machine.waitForDevice(Identity::NormalMode, EnumerationTimeoutMs), "the first did not come up");
        QVERIFY2(other.waitForDevice(Identity::NormalMode, EnumerationTimeoutMs), "the second did not come up");
        QVERIFY2(SimUsbipMachine::settleUdev(SettleTimeoutMs), "udev did not settle");
        const QString firstNode = machine.deviceName(Identity::NormalMode);
        const QPair<int, int> firstAddress = busAndDevice(machine.usbfsNode(Identity::NormalMode));
        const QPair<int, int> secondAddress = busAndDevice(other.usbfsNode(Identity::NormalMode));
        const QByteArray asMade = other.bootloader().flash();

        UsbMonitor monitor;
        bool monitored = false;
        QVector<UsbMonitor::Submission> seen;
        bool extraText = false;
        int modelReadsBefore = 0;
        int modelReadsAfter = 0;
        int exchangesMeanwhile = -1;
        const UpdaterRun run = screen.run(QStringLiteral("two"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("two"));
            monitored = monitor.start();
            const XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                      QStringLiteral("the extra-devices dialog"));
            extraText = showsExtraDevicesText(walk.shoot(dialog, QStringLiteral("two-3-extra-devices")));
            if (!extraText)
                walk.fail(QStringLiteral("the dialog is not the extra-devices dialog"));
            modelReadsBefore = machine.requests()->controlRequests().size() + other.requests()->controlRequests().size();
            QThread::msleep(NothingSentMs);
            modelReadsAfter = machine.requests()->controlRequests().size() + other.requests()->controlRequests().size();
            seen = monitor.stop();
            exchangesMeanwhile = machine.bootloader().exchangeCount() + other.bootloader().exchangeCount();
            steps.acknowledge(dialog, ExtraDevicesOk);

            other.unplug(Identity::NormalMode);
            if (!other.waitForRemoval(Identity::NormalMode, EnumerationTimeoutMs))
                walk.fail(QStringLiteral("the second controller did not leave"));
            QThread::msleep(WizardSteps::TwoPollsMs);
            const XWindow success = steps.updateEndsIn(mainWindow, isSuccess, isNotSuccessful,
                                                       QStringLiteral("the update successful dialog"));
            walk.shoot(success, QStringLiteral("two-4-update-successful"));
            steps.dismiss(success);
            steps.closeTheUpdater(mainWindow);
        }, RunLimitMs);
        check(run);

        QVERIFY(extraText);
        QVERIFY2(run.log.contains(QStringLiteral("controllers attached, nothing sent: 2")),
                 "the updater did not log the two controllers");
        // The kernel's record: what reached the two controllers while the
        // dialog was up. The status poll's model string reads show it
        // watched them.
        QVERIFY2(monitored, qPrintable(monitor.problem()));
        QStringList forbidden;
        int modelReads = 0;
        for (const UsbMonitor::Submission &submission : seen) {
            const QPair<int, int> address(submission.bus, submission.device);
            if (address != firstAddress && address != secondAddress)
                continue;
            const int requestType = submission.setup.left(2).toInt(nullptr, 16);
            if (submission.setup == ChipSetup || (requestType & RequestTypeMask) == ClassRequest)
                forbidden << QStringLiteral("%1-%2: %3").arg(submission.bus).arg(submission.device).arg(submission.setup);
            if (submission.setup == ModelSetup)
                ++modelReads;
        }
        QVERIFY2(forbidden.isEmpty(), qPrintable(forbidden.join(QStringLiteral("; "))));
        QVERIFY2(modelReads >= 1, "the kernel's record saw no status poll reaching the controllers");
        QVERIFY2(modelReadsAfter > modelReadsBefore, "the status poll stopped while the dialog was up");
        QCOMPARE(exchangesMeanwhile, 0);

        // The devices' own record of the whole run: the walk's request
        // reached the first once, after the second had gone; the second
        // heard nothing of it and its flash is as it was.
        QCOMPARE(chipRequestsTo(*machine.requests(), firstNode), 1);
        QCOMPARE(chipRequestsTo(*other.requests(), QString()), 0);
        QCOMPARE(machine.modeSwitches(), 1);
        QCOMPARE(other.modeSwitches(), 0);
        checkWholeRun(machine.bootloader().exchanges());
        QCOMPARE(machine.bootloader().flash(), bundledImage());
        QCOMPARE(other.bootloader().exchangeCount(), 0);
        QCOMPARE(other.bootloader().flash(), asMade);
    }

private:
    // The controller as identity on the first bus, a keyboard on the
    // second, both enumerated and seen by udev.
    void plugIn(SimUsbipMachine &machine, Identity identity)
    {
        QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
        QVERIFY2(machine.plugIn(identity), qPrintable(machine.problem()));
        QVERIFY2(machine.waitForDevice(identity, EnumerationTimeoutMs), "the controller did not come up");
        plugInKeyboard(machine);
    }

    void plugInKeyboard(SimUsbipMachine &machine)
    {
        QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
        QVERIFY2(machine.plugInKeyboard(), qPrintable(machine.problem()));
        QVERIFY2(machine.waitForKeyboard(EnumerationTimeoutMs), "the keyboard did not come up");
        QVERIFY2(SimUsbipMachine::settleUdev(SettleTimeoutMs), "udev did not settle");
    }

    // The walk came through and the updater ended by itself, cleanly.
    void check(const UpdaterRun &run)
    {
        lastFailure = run.walked ? QString() : run.failure;
        QVERIFY2(run.walked, qPrintable(run.failure));
        QVERIFY2(run.ended, "the updater was still running after the walk");
        QCOMPARE(run.exitCode, 0);
    }

    // One whole run, every byte as the wire table has it.
    void checkWholeRun(const QVector<SimHidExchange> &exchanges)
    {
        QCOMPARE(exchanges.size(), Exchanges);
        const QString difference = wireDifference(exchanges, wireTable(bundledImage()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    SystemCaseClock clock{QStringLiteral("wizard")};
    NativeUpdater updater;
    UpdaterOnScreen screen{updater, SystemReport::artifactsDir()};
    QString lastFailure;
};

QTEST_GUILESS_MAIN(TestWizardScenarios)
#include "tst_wizardscenarios.moc"
