// SPDX-License-Identifier: MIT
// vorlane.exe as a Windows user runs it (the portable folder the zip
// holds), under Wine on a virtual X server, walked through its wizard from
// the outside, with the simulated controller beneath Wine: its HID side
// through winebus.sys on the simulated hidraw nodes, its USB side through
// the simulated host-controller driver that answers the hub walk
// (WineMachine hands the walk's requests on to the devices, so the
// controller leaves normal mode when the walk's request for its port
// comes). Wine's HID bus driver follows the devices coming and going by
// the testbed's announcements. The devices' own records say what reached
// them; pictures of the key steps are kept in the build folder
// (wizard-screenshots/).

#include "bundledimage.h"
#include "progressbarreading.h"
#include "simtestbed.h"
#include "winemachine.h"
#include "wineupdater.h"
#include "wiretable.h"
#include "wizardsteps.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>

using namespace WizardWindows;
using Identity = SimController::Identity;

namespace {

// Wine starting in a fresh prefix with the driver: a few seconds, more on
// a busy machine. The update: the walk, the switch, the search and 770
// exchanges through Wine's stack.
constexpr StepLimits Limits{90000, 30000, 120000, 30000};
constexpr int RunLimitMs = 300000;
// Longer than many search ticks, had the search been started.
constexpr unsigned long NothingSentMs = 3000;

constexpr quint8 VersionBefore = 110;
constexpr int BlockCount = 256;
constexpr int Exchanges = 1 + BlockCount + 2 * BlockCount + 1;
// A wrong read-back of block 37: its request is announced by progress
// value 256 + 37, and its read is the run's last exchange.
constexpr int BadBlock = 37;
constexpr int LastStepBeforeBadBlock = BlockCount + BadBlock;
constexpr int ExchangesToBadBlock = 1 + BlockCount + 2 * (BadBlock + 1);
// The bootloader leaves the bus in the middle of the block writes.
constexpr int VanishAt = 400;

QString mainForm()
{
    return QDir(QStringLiteral(VORLANE_SOURCE_DIR)).filePath(QLatin1String(MainForm));
}

// The chip string requests of the walk that reached the device on node.
int chipRequestsTo(const QVector<SimUsbRequest> &relayed, const QString &node)
{
    return int(std::count_if(relayed.begin(), relayed.end(), [&](const SimUsbRequest &request) {
        return request.node == node
            && request.isStringRequest(SimControllerModel::ChipStringIndex, SimControllerModel::ChipLanguage);
    }));
}

// The driver's log shows no host controller opened: no walk.
bool walkRan(const QStringList &hubLog)
{
    return std::any_of(hubLog.begin(), hubLog.end(),
                       [](const QString &line) { return line.startsWith(QLatin1String("open HCD")); });
}

// The portable folder again, in dir, with the image inside vorlane.exe
// damaged: the stored (compressed) entry of the bundle found by what it
// unpacks to, and its last byte, part of zlib's checksum, changed. The
// program's code is untouched; the bundle no longer gives the image.
QString damagedCopy(const QString &dir, QString *problem)
{
    const QString source = WineUpdater::portableFolder();
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = dir + from.mid(source.size());
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to)) {
            *problem = QStringLiteral("cannot copy %1").arg(from);
            return QString();
        }
    }
    const QString exe = dir + QStringLiteral("/vorlane.exe");
    QFile file(exe);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1").arg(exe);
        return QString();
    }
    QByteArray bytes = file.readAll();
    file.close();
    const QByteArray image = bundledImage();
    // An entry: its stored size (32 bits, big-endian), then the unpacked
    // size (65536, big-endian) and the zlib stream.
    const QByteArray unpackedSize = QByteArray::fromHex("0001000078");
    int found = -1;
    for (int at = bytes.indexOf(unpackedSize, 4); at >= 0; at = bytes.indexOf(unpackedSize, at + 1)) {
        const quint32 stored = quint32(quint8(bytes[at - 4])) << 24 | quint32(quint8(bytes[at - 3])) << 16
            | quint32(quint8(bytes[at - 2])) << 8 | quint32(quint8(bytes[at - 1]));
        if (stored < 8 || at + qint64(stored) > bytes.size())
            continue;
        if (qUncompress(bytes.mid(at, int(stored))) == image) {
            found = at;
            bytes[at + int(stored) - 1] = char(~quint8(bytes[at + int(stored) - 1]));
            if (!qUncompress(bytes.mid(at, int(stored))).isEmpty()) {
                *problem = QStringLiteral("the damaged entry still unpacks");
                return QString();
            }
            break;
        }
    }
    if (found < 0) {
        *problem = QStringLiteral("no entry in %1 unpacks to the image").arg(exe);
        return QString();
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *problem = QStringLiteral("cannot write %1").arg(exe);
        return QString();
    }
    return exe;
}

} // namespace

class WineWizardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void success();
    void recovery();
    void failureAtBlock37();
    void absent();
    void unpluggedMidWrite();
    void damagedImage();
    void twoControllers();

private:
    void create(WineMachine &machine)
    {
        QVERIFY2(machine.create(), qPrintable(machine.lastError()));
    }
    // The walk came through and the program ended by itself, cleanly.
    void check(const UpdaterRun &run, WineMachine &machine)
    {
        QVERIFY2(run.walked, qPrintable(run.failure + QStringLiteral("\ndriver log:\n") + machine.hubLog().join('\n')));
        QVERIFY2(run.ended, "the updater was still running after the walk");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(machine.unrelayed().isEmpty(), qPrintable(machine.unrelayed().join('\n')));
    }
    void checkWholeRun(const QVector<SimHidExchange> &exchanges)
    {
        QCOMPARE(exchanges.size(), Exchanges);
        const QString difference = wireDifference(exchanges, wireTable(bundledImage()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    // program: another vorlane.exe than the portable folder's.
    UpdaterRun run(WineMachine &machine, const QString &name, const WizardWalk::Steps &steps,
                   const QString &program = QString())
    {
        if (!updater.attach(machine.wine())) {
            UpdaterRun failed;
            failed.failure = updater.lastError();
            return failed;
        }
        updater.setProgram(program);
        return screen.run(name, steps, RunLimitMs);
    }

    // Wide enough for a dialog dragged beside the main window.
    WineUpdater updater{QStringLiteral("1280x1024x24")};
    UpdaterOnScreen screen{updater, QStringLiteral(SCREENSHOT_DIR)};
};

void WineWizardTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    qRegisterMetaType<QProcess::ExitStatus>();
    const QString exe = WineUpdater::programPath();
    QVERIFY2(QFileInfo::exists(exe),
             qPrintable(QStringLiteral("no %1: run tools/windows/build.sh (VORLANE_WINDOWS_BUILD)").arg(exe)));
    QCOMPARE(bundledImage().size(), BlockCount * 256);
    const QString pictures = QStringLiteral(SCREENSHOT_DIR);
    QDir(pictures).removeRecursively();
    QDir().mkpath(pictures);
    // The cases read what the program logged.
    updater.logDebugLines(true);
}

// The whole wizard from normal mode: the version read from its input
// reports, the walk's request reaching the controller and the keyboard,
// the switch to the bootloader (Wine sees the normal mode's node go and the
// bootloader's come), 770 exchanges as the wire table has them, the flash
// holding the image, the calibration pages and the prompt for the next
// controller.
void WineWizardTest::success()
{
    WineMachine machine(VersionBefore);
    machine.sim.plugInController();
    const QString controllerNode = machine.sim.controller.usb(Identity::NormalMode)->node();
    create(machine);

    int barAtSuccess = -1;
    const UpdaterRun run = this->run(machine, QStringLiteral("success"), [&](WizardWalk &walk) {
        WizardSteps steps(walk, Limits);
        const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("success"));
        XWindow dialog = steps.updateEndsIn(mainWindow, isSuccess, isNotSuccessful,
                                            QStringLiteral("the update successful dialog"));
        dialog = ProgressBarReading::uncover(walk, dialog, mainWindow, QStringLiteral("success-3-bar-at-the-end"),
                                             mainForm(), Limits.step, &barAtSuccess);
        walk.shoot(dialog, QStringLiteral("success-4-update-successful"));
        const XWindow again = steps.calibrateAndGoAgain(dialog, QStringLiteral("success"), 5);
        steps.closeTheUpdater(again);
    });
    check(run, machine);

    QVERIFY2(run.log.contains(QString::number(VersionBefore)),
             "the updater never logged the version it read from the input reports");
    QCOMPARE(machine.sim.controller.modeSwitches(), 1);
    QCOMPARE(chipRequestsTo(machine.relayed(), controllerNode), 1);
    QCOMPARE(chipRequestsTo(machine.relayed(), machine.sim.keyboard->node()), 1);
    checkWholeRun(machine.sim.controller.bootloader().exchanges());
    QCOMPARE(machine.sim.controller.bootloader().flash(), bundledImage());
    QVERIFY2(ProgressBarReading::shows(barAtSuccess, ProgressBarReading::ProgressDone, mainForm()),
             qPrintable(QString::number(barAtSuccess)));
}

// Only the bootloader on the bus from the start: updated all the same.
void WineWizardTest::recovery()
{
    WineMachine machine(VersionBefore);
    machine.sim.controller.plugIn(Identity::Bootloader, machine.sim.bus1, SimMachine::ControllerPort);
    create(machine);

    const UpdaterRun run = this->run(machine, QStringLiteral("recovery"), [&](WizardWalk &walk) {
        WizardSteps steps(walk, Limits);
        const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("recovery"));
        const XWindow dialog = steps.updateEndsIn(mainWindow, isSuccess, isNotSuccessful,
                                                  QStringLiteral("the update successful dialog"));
        walk.shoot(dialog, QStringLiteral("recovery-3-update-successful"));
        steps.dismiss(dialog);
        steps.closeTheUpdater(mainWindow);
    });
    check(run, machine);

    QCOMPARE(machine.sim.controller.modeSwitches(), 0);
    checkWholeRun(machine.sim.controller.bootloader().exchanges());
    QCOMPARE(machine.sim.controller.bootloader().flash(), bundledImage());
}

// A wrong read-back of block 37 (the bootloader there from the start): the
// not-successful dialog over the bar where the run stopped, no closing
// command; the bar back at 0 once the dialog is answered.
void WineWizardTest::failureAtBlock37()
{
    WineMachine machine(VersionBefore);
    machine.sim.controller.plugIn(Identity::Bootloader, machine.sim.bus1, SimMachine::ControllerPort);
    machine.sim.controller.bootloader().corruptBlock(BadBlock);
    create(machine);

    int barAtFailure = -1;
    int barAfter = -1;
    const UpdaterRun run = this->run(machine, QStringLiteral("failure"), [&](WizardWalk &walk) {
        WizardSteps steps(walk, Limits);
        const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("failure"));
        XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                            QStringLiteral("the not-successful dialog"));
        dialog = ProgressBarReading::uncover(walk, dialog, mainWindow, QStringLiteral("failure-3-bar-at-block-37"),
                                             mainForm(), Limits.step, &barAtFailure);
        walk.shoot(dialog, QStringLiteral("failure-4-not-successful"));
        steps.acknowledge(dialog, NotSuccessfulOk);
        barAfter = ProgressBarReading::valueIn(walk.shoot(mainWindow, QStringLiteral("failure-5-acknowledged")),
                                               mainForm());
        steps.closeTheUpdater(mainWindow);
    });
    check(run, machine);

    const QVector<SimHidExchange> exchanges = machine.sim.controller.bootloader().exchanges();
    QCOMPARE(exchanges.size(), ExchangesToBadBlock);
    const QString difference = wireDifference(exchanges, wireTable(bundledImage()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(!closingCommandSent(exchanges));
    QVERIFY2(ProgressBarReading::shows(barAtFailure, LastStepBeforeBadBlock, mainForm()),
             qPrintable(QString::number(barAtFailure)));
    QCOMPARE(barAfter, 0);
}

// No controller, a keyboard: Update gives the not-successful dialog, once;
// no walk, so nothing reaches any device; the main window stays.
void WineWizardTest::absent()
{
    WineMachine machine(VersionBefore);
    create(machine);

    int dialogs = -1;
    const UpdaterRun run = this->run(machine, QStringLiteral("absent"), [&](WizardWalk &walk) {
        WizardSteps steps(walk, Limits);
        const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("absent"));
        const XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                  QStringLiteral("the not-successful dialog"));
        QThread::msleep(NothingSentMs);
        walk.shoot(dialog, QStringLiteral("absent-3-not-successful"));
        dialogs = steps.onScreen(isNotSuccessful);
        steps.acknowledge(dialog, NotSuccessfulOk);
        walk.shoot(mainWindow, QStringLiteral("absent-4-acknowledged"));
        steps.closeTheUpdater(mainWindow);
    });
    check(run, machine);

    QCOMPARE(dialogs, 1);
    QVERIFY2(!walkRan(machine.hubLog()), qPrintable(machine.hubLog().join('\n')));
    QCOMPARE(machine.relayed().size(), 0);
}

// The bootloader leaves the bus at exchange 400: one failure dialog, no
// hang, the status poll goes on; plugged in again it comes back as the
// bootloader (its firmware unfinished), the window shows it by itself, and
// a second Update succeeds.
void WineWizardTest::unpluggedMidWrite()
{
    WineMachine machine(VersionBefore);
    SimHidDevice &bootloader = machine.sim.controller.hid(Identity::Bootloader);
    machine.sim.controller.bootloader().vanishAt(VanishAt);
    machine.sim.plugInController();
    create(machine);

    const UpdaterRun run = this->run(machine, QStringLiteral("unplugged"), [&](WizardWalk &walk) {
        WizardSteps steps(walk, Limits);
        const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("unplugged"));
        const XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                  QStringLiteral("the not-successful dialog"));
        steps.acknowledgeTheOnlyFailure(dialog, QStringLiteral("unplugged"));
        const QString unplugged = steps.noSecondFailure(mainWindow, QStringLiteral("unplugged"));

        // Back as the bootloader, plugged in where the machine's timers
        // live; Wine's HID bus driver opens its new node.
        const int opened = bootloader.opens();
        QMetaObject::invokeMethod(&machine.sim.reports, [&machine] {
            machine.sim.controller.plugIn(Identity::Bootloader, machine.sim.bus1, SimMachine::ControllerPort);
        }, Qt::BlockingQueuedConnection);
        walk.waitUntil(QStringLiteral("Wine to open the bootloader's new node"), Limits.step,
                       [&] { return bootloader.opens() > opened; });
        // The status poll sees it: the window changes by itself.
        walk.shootChanged(mainWindow, QStringLiteral("unplugged-5-back-as-bootloader"), unplugged);
        const XWindow success = steps.updateEndsIn(mainWindow, isSuccess, isNotSuccessful,
                                                   QStringLiteral("the update successful dialog"));
        walk.shoot(success, QStringLiteral("unplugged-6-update-successful"));
        steps.dismiss(success);
        steps.closeTheUpdater(mainWindow);
    });
    check(run, machine);

    const QVector<SimHidExchange> exchanges = machine.sim.controller.bootloader().exchanges();
    QCOMPARE(exchanges.size(), VanishAt + Exchanges);
    const QVector<SimHidExchange> first = exchanges.mid(0, VanishAt);
    const QString beforeVanishing = wireDifference(first.mid(0, VanishAt - 1), wireTable(bundledImage()));
    QVERIFY2(beforeVanishing.isEmpty(), qPrintable(beforeVanishing));
    QCOMPARE(first.last().error, ENODEV);
    QVERIFY(!closingCommandSent(first));
    checkWholeRun(exchanges.mid(VanishAt));
    QCOMPARE(machine.sim.controller.bootloader().flash(), bundledImage());
}

// The image inside vorlane.exe damaged: Update ends in the not-successful
// dialog before the walk, so no device hears anything: no request through
// the driver, no switch, no report to any identity.
void WineWizardTest::damagedImage()
{
    QTemporaryDir copy;
    QString problem;
    const QString program = damagedCopy(copy.path(), &problem);
    QVERIFY2(!program.isEmpty(), qPrintable(problem));
    WineMachine machine(VersionBefore);
    machine.sim.plugInController();
    create(machine);

    const UpdaterRun run = this->run(machine, QStringLiteral("damaged"), [&](WizardWalk &walk) {
        WizardSteps steps(walk, Limits);
        const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("damaged"));
        const XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                  QStringLiteral("the not-successful dialog"));
        QThread::msleep(NothingSentMs);
        walk.shoot(dialog, QStringLiteral("damaged-3-not-successful"));
        steps.acknowledge(dialog, NotSuccessfulOk);
        steps.closeTheUpdater(mainWindow);
    }, program);
    check(run, machine);

    QVERIFY2(run.log.contains(QStringLiteral("firmware image invalid, nothing sent: 0 bytes")),
             qPrintable(run.log.join('\n')));
    QVERIFY2(!walkRan(machine.hubLog()), qPrintable(machine.hubLog().join('\n')));
    QCOMPARE(machine.relayed().size(), 0);
    QCOMPARE(machine.sim.controller.modeSwitches(), 0);
    QVERIFY(machine.sim.controller.isPlugged(Identity::NormalMode));
    QVERIFY(!machine.sim.controller.isPlugged(Identity::Bootloader));
    for (const Identity identity : SimControllerModel::Identities)
        QVERIFY2(machine.sim.controller.hid(identity).exchanges().isEmpty(), SimController::name(identity));
}

// Two controllers in normal mode, one on each bus: Update brings the
// extra-devices dialog (the not-successful dialog's size) and stops there,
// before the walk: no request through the driver, no switch, no report to
// either; the status poll goes on reading the version while it is up.
void WineWizardTest::twoControllers()
{
    WineMachine machine(VersionBefore);
    machine.sim.plugInController();
    SimController &other = machine.sim.plugInSecondController();
    create(machine);

    const UpdaterRun run = this->run(machine, QStringLiteral("two"), [&](WizardWalk &walk) {
        WizardSteps steps(walk, Limits);
        const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("two"));
        const XWindow dialog = steps.updateEndsIn(mainWindow, isNotSuccessful, isSuccess,
                                                  QStringLiteral("the extra-devices dialog"));
        QThread::msleep(NothingSentMs);
        walk.shoot(dialog, QStringLiteral("two-3-extra-devices"));
        steps.acknowledge(dialog, ExtraDevicesOk);
        steps.closeTheUpdater(mainWindow);
    });
    check(run, machine);

    const int counted = int(run.log.indexOf(QStringLiteral("controllers attached, nothing sent: 2")));
    QVERIFY2(counted >= 0, qPrintable(run.log.join('\n')));
    // Each poll that opens normal mode logs the version it read.
    QVERIFY2(run.log.mid(counted).count(QString::number(VersionBefore)) >= 2,
             "the status poll did not go on while the dialog was up");
    QVERIFY2(!walkRan(machine.hubLog()), qPrintable(machine.hubLog().join('\n')));
    QCOMPARE(machine.relayed().size(), 0);
    for (SimController *controller : {&machine.sim.controller, &other}) {
        QCOMPARE(controller->modeSwitches(), 0);
        QVERIFY(!controller->isPlugged(Identity::Bootloader));
        for (const Identity identity : SimControllerModel::Identities)
            QVERIFY2(controller->hid(identity).exchanges().isEmpty(), SimController::name(identity));
    }
}

QTEST_GUILESS_MAIN(WineWizardTest)
#include "tst_winewizard.moc"
