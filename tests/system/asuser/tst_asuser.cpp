// SPDX-License-Identifier: MIT
// The real vorlane binary as a user who is not root, on the real kernel and
// udevd. logind is not there to grant the user at the seat access to the
// nodes udev tags "uaccess"; a rule of this test does what it does, an ACL
// for that user on every event but removal. It does it late, as a loaded
// machine does: the node stays root's alone for a few polls, during which
// the updater must not take the refusal for a final one. Without the project's rules the
// updater cannot open the controller and says so once; with them it updates
// the controller, and the hub walk passes over the keyboard it may not open.

#include "bundledimage.h"
#include "formgeometry.h"
#include "guestwalk.h"
#include "simusbipmachine.h"
#include "systemreport.h"
#include "nativeupdater.h"
#include "wiretable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace WizardWindows;
using Identity = SimControllerModel::Identity;

namespace {

using namespace GuestWalk;

constexpr int CommandTimeoutMs = 60000;
// How late the seat's access comes: longer than a few status polls.
constexpr int AclDelayS = 3;
// Long enough for several status polls, under software emulation too.
constexpr int WatchMs = 5000;
constexpr int WatchStepMs = 100;

constexpr quint8 VersionBefore = 110;
constexpr int BlockCount = SimBootloaderModel::BlockCount;
constexpr int Exchanges = 1 + BlockCount + 2 * BlockCount + 1;

const QString User = QStringLiteral("vorlane-user");
const QString RulesName = QStringLiteral("70-vorlane.rules");
const QStringList RulesDirs{QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/lib/udev/rules.d"),
                            QStringLiteral("/usr/lib/udev/rules.d")};
// After the project's rules and systemd's own uaccess rule (73).
const QString SeatRule = QStringLiteral("/etc/udev/rules.d/74-vorlane-test-seat.rules");

const QString StatusField = QStringLiteral("lineEdit_Connect");

QString sourcePath(const QString &relative)
{
    return QDir(QStringLiteral(VORLANE_SOURCE_DIR)).filePath(relative);
}

// A window of the updater's title that is none of the wizard's own: the
// message box.
bool isMessageBox(const XWindow &w)
{
    return w.dialog && !isPrompt(w) && !isSuccess(w) && !isNotSuccessful(w) && !isInstructions(w);
}

// A command as root; its output in the message on failure.
QString runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(CommandTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        return QStringLiteral("%1 %2 failed: %3")
            .arg(program, arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()).trimmed());
    }
    return QString();
}

QString reloadUdev()
{
    return runCommand(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--reload")});
}

// The status field in a picture of the main window.
QImage statusField(const QString &picture)
{
    const QRect field = formWidgetRect(sourcePath(QLatin1String(MainForm)), StatusField);
    return QImage(picture).copy(field);
}

int chipRequestsTo(const SimUsbLog &log, const QString &node)
{
    int found = 0;
    for (const SimUsbRequest &request : log.controlRequests()) {
        if (request.node == node
            && request.isStringRequest(SimControllerModel::ChipStringIndex, SimControllerModel::ChipLanguage))
            ++found;
    }
    return found;
}

QString describe(const QVector<SimUsbRequest> &requests)
{
    QStringList lines;
    for (const SimUsbRequest &r : requests)
        lines << QStringLiteral("%1: %2 %3 %4").arg(r.node).arg(r.requestType, 2, 16).arg(r.request, 2, 16).arg(r.value, 4, 16);
    return lines.join(QStringLiteral("; "));
}

// How many message boxes were on screen at most, watched for a while.
int mostBoxesWithin(WizardSteps &steps, int ms)
{
    int most = 0;
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < ms) {
        most = std::max(most, steps.onScreen(isMessageBox));
        QThread::msleep(WatchStepMs);
    }
    return most;
}

} // namespace

class TestAsUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A fresh guest each time: the user is made here.
        QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                                      QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), User});
        QFile rule(SeatRule);
        QVERIFY(rule.open(QIODevice::WriteOnly));
        // Only the HID nodes late: udev handles a device's events one after
        // another, so a delay on its USB node as well would add up, and the
        // bootloader would come after the search has given up.
        rule.write(QStringLiteral("ACTION!=\"remove\", TAG==\"uaccess\", ENV{DEVNAME}==\"?*\", SUBSYSTEM==\"hidraw\", "
                                  "RUN+=\"/bin/sh -c 'sleep %1; /usr/bin/setfacl -m u:%2:rw $env{DEVNAME}'\"\n"
                                  "ACTION!=\"remove\", TAG==\"uaccess\", ENV{DEVNAME}==\"?*\", SUBSYSTEM!=\"hidraw\", "
                                  "RUN+=\"/usr/bin/setfacl -m u:%2:rw $env{DEVNAME}\"\n")
                       .arg(AclDelayS)
                       .arg(User)
                       .toUtf8());
        rule.close();
        const QString problem = reloadUdev();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        updater.runAs(User);
    }

    void cleanupTestCase()
    {
        QFile::remove(SeatRule);
        installProjectRules();
        reloadUdev();
    }

    void init() { clock.start(); }
    void cleanup() { clock.finish(lastFailure); lastFailure.clear(); }

    // Without the project's rules: "Disconnected", the message once however
    // many polls meet the refusal, nothing sent to any device, no crash.
    // Then the run command's rules script, with the updater still running:
    // the controller already plugged in becomes reachable.
    void withoutRules()
    {
        for (const QString &dir : RulesDirs)
            QFile::remove(QDir(dir).filePath(RulesName));
        const QString problem = reloadUdev();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        SimUsbipMachine machine;
        machine.controller().setFirmwareVersion(VersionBefore);
        plugIn(machine);
        QVERIFY(!QTest::currentTestFailed());
        // The case's premise, checked before the updater is judged on it.
        const QString node = machine.hidrawNode(Identity::NormalMode);
        QVERIFY2(!userCanOpen(node), qPrintable(QStringLiteral("%1 opens %2 without the rules:\n%3")
                                                     .arg(User, node, whatGivesAccess(node))));

        const int requestsBefore = machine.requests()->controlRequests().size();
        QVector<SimUsbRequest> whileRefused;
        int boxesOpen = -1;
        int boxesAfter = -1;
        QImage refusedField;
        QImage reachedField;
        QString installProblem;
        const UpdaterRun run = screen.run(QStringLiteral("without-rules"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("without-rules"));
            const XWindow box = walk.waitForWindow(QStringLiteral("the message that this user may not open the controller"),
                                                   Limits.step, isMessageBox, nothing);
            walk.shoot(box, QStringLiteral("without-rules-3-message"));
            boxesOpen = mostBoxesWithin(steps, WatchMs);
            walk.askToClose(box);
            walk.waitForWindow(QStringLiteral("the main window without the message"), Limits.step, isMainWindow,
                               isMessageBox);
            boxesAfter = mostBoxesWithin(steps, WatchMs);
            const QString refused = walk.shoot(mainWindow, QStringLiteral("without-rules-4-disconnected"));
            refusedField = statusField(refused);
            whileRefused = machine.requests()->controlRequests().mid(requestsBefore);

            installProblem = runCommand(QStringLiteral("bash"), {sourcePath(QStringLiteral("tools/install-rules.sh"))});
            if (!installProblem.isEmpty())
                walk.fail(installProblem);
            const QString reached = walk.shootChanged(mainWindow, QStringLiteral("without-rules-5-rules-installed"), refused);
            QThread::msleep(WizardSteps::TwoPollsMs);
            reachedField = statusField(walk.shoot(mainWindow, QStringLiteral("without-rules-6-connected")));
            steps.closeTheUpdater(mainWindow);
        }, RunLimitMs);
        check(run);

        QCOMPARE(boxesOpen, 1);
        QCOMPARE(boxesAfter, 0);
        QVERIFY2(whileRefused.isEmpty(), qPrintable(describe(whileRefused)));
        // The field shows one of two texts; after the rules it reads
        // "Connected", so before it read the other.
        QVERIFY(!refusedField.isNull() && !reachedField.isNull());
        QVERIFY2(refusedField != reachedField, "the status field did not change once the rules were in");
    }

    // With the rules and the seat's access: the whole update as that user.
    // The bootloader comes back as a new device and is reached once its
    // node has the ACL; the walk's request reaches the controller and not
    // the keyboard, whose node this user may not open.
    void withRules()
    {
        installProjectRules();
        const QString problem = reloadUdev();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        SimUsbipMachine machine;
        machine.controller().setFirmwareVersion(VersionBefore);
        plugIn(machine);
        QVERIFY(!QTest::currentTestFailed());
        const QString controllerNode = machine.deviceName(Identity::NormalMode);
        const QString keyboardNode = machine.keyboardName();

        int boxes = 0;
        QString bootloaderAcl;
        const UpdaterRun run = screen.run(QStringLiteral("with-rules"), [&](WizardWalk &walk) {
            WizardSteps steps(walk, Limits);
            const XWindow mainWindow = steps.throughThePrompt(QStringLiteral("with-rules"));
            walk.click(mainWindow, UpdateButton);
            const XWindow dialog = walk.waitForWindow(QStringLiteral("the update successful dialog"), Limits.update,
                                                      [&](const XWindow &w) {
                                                          if (isNotSuccessful(w))
                                                              walk.fail(QStringLiteral("the update did not succeed"));
                                                          if (isMessageBox(w) && !isSuccess(w))
                                                              ++boxes;
                                                          return isSuccess(w);
                                                      },
                                                      nothing);
            walk.shoot(dialog, QStringLiteral("with-rules-3-update-successful"));
            bootloaderAcl = aclOf(machine.hidrawNode(Identity::Bootloader));
            const XWindow again = steps.calibrateAndGoAgain(dialog, QStringLiteral("with-rules"), 4);
            steps.closeTheUpdater(again);
        }, RunLimitMs);
        check(run);

        QCOMPARE(boxes, 0);
        QCOMPARE(machine.modeSwitches(), 1);
        QCOMPARE(chipRequestsTo(*machine.requests(), controllerNode), 1);
        QCOMPARE(chipRequestsTo(*machine.requests(), keyboardNode), 0);
        const QVector<SimHidExchange> exchanges = machine.bootloader().exchanges();
        QCOMPARE(exchanges.size(), Exchanges);
        const QString difference = wireDifference(exchanges, wireTable(bundledImage()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(machine.bootloader().flash(), bundledImage());
        // It was the seat's ACL that let the user in.
        QVERIFY2(bootloaderAcl.contains(QStringLiteral("user:%1:rw").arg(User)), qPrintable(bootloaderAcl));
    }

private:
    void plugIn(SimUsbipMachine &machine)
    {
        QVERIFY2(machine.isReady(), qPrintable(machine.problem()));
        QVERIFY2(machine.plugIn(Identity::NormalMode), qPrintable(machine.problem()));
        QVERIFY2(machine.waitForDevice(Identity::NormalMode, EnumerationTimeoutMs), "the controller did not come up");
        QVERIFY2(machine.plugInKeyboard(), qPrintable(machine.problem()));
        QVERIFY2(machine.waitForKeyboard(EnumerationTimeoutMs), "the keyboard did not come up");
        QVERIFY2(SimUsbipMachine::settleUdev(SettleTimeoutMs), "udev did not settle");
    }

    static void installProjectRules()
    {
        const QString target = QDir(RulesDirs.first()).filePath(RulesName);
        QFile::remove(target);
        QFile::copy(sourcePath(QStringLiteral("packaging/") + RulesName), target);
    }

    // Whether the user can open node for reading and writing, as the
    // updater does.
    static bool userCanOpen(const QString &node)
    {
        return runCommand(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=") + User, QStringLiteral("--regid=") + User,
                           QStringLiteral("--init-groups"), QStringLiteral("--"), QStringLiteral("sh"),
                           QStringLiteral("-c"), QStringLiteral("exec 3<>\"$0\""), node})
            .isEmpty();
    }

    // Where a user's access to node could come from: its ACL, udev's record
    // of it, and any copy of the project's rules udev can read.
    static QString whatGivesAccess(const QString &node)
    {
        QProcess info;
        info.setProcessChannelMode(QProcess::MergedChannels);
        info.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("ls -l \"$0\"; udevadm info --query=all --name=\"$0\"; "
                                   "ls -l /etc/udev/rules.d/*vorlane* /run/udev/rules.d/*vorlane* /lib/udev/rules.d/*vorlane* "
                                   "/usr/lib/udev/rules.d/*vorlane* 2>/dev/null"),
                    node});
        info.waitForFinished(CommandTimeoutMs);
        return aclOf(node) + QString::fromLocal8Bit(info.readAll());
    }

    static QString aclOf(const QString &node)
    {
        QProcess getfacl;
        getfacl.start(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), node});
        getfacl.waitForFinished(CommandTimeoutMs);
        return QString::fromLocal8Bit(getfacl.readAll());
    }

    void check(const UpdaterRun &run)
    {
        lastFailure = run.walked ? QString() : run.failure;
        QVERIFY2(run.walked, qPrintable(run.failure));
        QVERIFY2(run.ended && !run.crashed, "the updater did not end by itself");
        QCOMPARE(run.exitCode, 0);
    }

    SystemCaseClock clock{QStringLiteral("asuser")};
    NativeUpdater updater;
    UpdaterOnScreen screen{updater, SystemReport::artifactsDir()};
    QString lastFailure;
};

QTEST_GUILESS_MAIN(TestAsUser)
#include "tst_asuser.moc"
