// SPDX-License-Identifier: MIT
// A controller this user may not open. The kernel itself refuses: the
// program's thread opens files as the user nobody (its file-system user id,
// which is what the kernel checks an open against), and the simulated nodes
// carry the modes a desktop without the project's udev rules gives them,
// root's alone. A mode that lets everyone in stands for the rules' access.
// udev's side is its run-time folder in a /run of the process's own: whether
// it runs, whether events wait, whether it has handled a node's device.
// Needs root, to switch that identity and to mount that /run.

#include "bundledimage.h"
#include "detectionstate.h"
#include "dialogwatch.h"
#include "hidaccess.h"
#include "modaldriver.h"
#include "simfsidentity.h"
#include "simmachine.h"
#include "simudevrun.h"
#include "usbidentities.h"
#include "vorlane.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using Identity = SimController::Identity;

namespace {

constexpr quint8 InstalledVersion = 110;
constexpr int PollMs = 1000;
constexpr uid_t Nobody = 65534;
constexpr mode_t RootOnly = 0600;
constexpr mode_t Everyone = 0666;
const QString BoxName = QStringLiteral("accessRefusedBox");

// For its lifetime this thread opens files as nobody. setfsuid() acts on the
// calling thread only, so umockdev's own thread stays root.
class ActingAsNobody
{
public:
    ActingAsNobody()
    {
        previousGid = setfsgid(Nobody);
        previousUid = setfsuid(Nobody);
    }
    ~ActingAsNobody()
    {
        setfsuid(previousUid);
        setfsgid(previousGid);
    }
    ActingAsNobody(const ActingAsNobody &) = delete;
    ActingAsNobody &operator=(const ActingAsNobody &) = delete;

private:
    int previousUid = 0;
    int previousGid = 0;
};

// The simulated machine, its folders open to nobody; the nodes keep their
// own modes. umockdev stands in for the kernel's uevent socket with a socket
// it binds in the testbed's root, so that root is open as /tmp is.
struct Machine : SimMachine
{
    Machine()
        : SimMachine(InstalledVersion)
    {
        ::chmod(testbed.rootDir().toUtf8().constData(), 01777);
    }

    bool setMode(const QString &node, mode_t mode)
    {
        // As the system, whoever this thread acts as. The hidraw node links
        // to the file behind it, which takes the mode.
        const SimFsIdentity system;
        return ::chmod((testbed.rootDir() + node).toUtf8().constData(), mode) == 0;
    }
    bool setModes(Identity identity, mode_t mode)
    {
        SimUsbHid &plug = controller.plug(identity);
        return setMode(plug.hidrawNode(), mode) && setMode(plug.usbfsNode(), mode);
    }
    bool setHandled(Identity identity, bool handled)
    {
        return SimUdevRun::setHandled(controller.plug(identity).hidrawDevice(), handled);
    }
};

// Where udev is with the controller's node.
enum class Udev {
    NotRunning,   // a container: nothing will ever change the node
    Done,         // the node's event handled, nothing queued
    NodeNew,      // running, the node's event not handled yet
    Busy,         // the node handled once, but events wait in the queue
};

bool setUdev(Machine &machine, Identity identity, Udev udev)
{
    return SimUdevRun::setRunning(udev != Udev::NotRunning) && SimUdevRun::setQueueBusy(udev == Udev::Busy)
        && (!machine.controller.isPlugged(identity) || machine.setHandled(identity, udev != Udev::NodeNew));
}

// Counts the access boxes as the user sees them, checks each is over the
// main window, and closes it after a while, so that polls run under it.
class AccessBoxWatch : public DialogWatch
{
public:
    AccessBoxWatch(QWidget *window, int closeAfterMs)
        : DialogWatch(20)
        , window(window)
        , closeAfter(closeAfterMs)
    {
    }

    int boxes = 0;
    bool overWindow = true;
    QString text;
    void setWindow(QWidget *mainWindow) { window = mainWindow; }

protected:
    void look() override
    {
        auto *box = qobject_cast<QMessageBox *>(visibleDialog(QStringLiteral("QMessageBox")));
        if (!box || box->objectName() != BoxName)
            return;
        if (box != current) {
            current = box;
            ++boxes;
            overWindow &= window && box->parentWidget() == window && window->isVisible();
            text = box->text();
            shown.start();
        }
        if (shown.elapsed() >= closeAfter)
            box->button(QMessageBox::Ok)->click();
    }

private:
    QWidget *window;
    const int closeAfter;
    QPointer<QMessageBox> current;
    QElapsedTimer shown;
};

QLineEdit *statusField(Vorlane &window)
{
    return window.findChild<QLineEdit *>(QStringLiteral("lineEdit_Connect"));
}

// What the controller's node is like for this user.
enum class Node { Absent, RootOnly, Everyone, HeldOpen, Unopenable };

} // namespace

Q_DECLARE_METATYPE(Node)
Q_DECLARE_METATYPE(Udev)
Q_DECLARE_METATYPE(SimController::Identity)

class AccessRefusedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void refusalSeen_data();
    void refusalSeen();
    void toldOnce_data();
    void toldOnce();
    void notToldBeforeUdevIsDone_data();
    void notToldBeforeUdevIsDone();
    void notToldBehindThePrompt();
    void bootloaderRefusedDuringUpdate_data();
    void bootloaderRefusedDuringUpdate();
};

void AccessRefusedTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    if (geteuid() != 0)
        QSKIP("needs root, to open files as another user");
}

void AccessRefusedTest::init()
{
    controllerFound = false;
    versionKnown = false;
    firmwareVersion.clear();
    QVERIFY(SimUdevRun::setRunning(false) && SimUdevRun::setQueueBusy(false));
}

void AccessRefusedTest::refusalSeen_data()
{
    QTest::addColumn<Identity>("identity");
    QTest::addColumn<Node>("node");
    QTest::addColumn<Udev>("udev");
    QTest::addColumn<bool>("refused");

    QTest::newRow("normal mode, root's alone") << Identity::NormalMode << Node::RootOnly << Udev::Done << true;
    QTest::newRow("second identity, root's alone") << Identity::Second << Node::RootOnly << Udev::Done << true;
    QTest::newRow("third identity, root's alone") << Identity::Third << Node::RootOnly << Udev::Done << true;
    QTest::newRow("bootloader, root's alone") << Identity::Bootloader << Node::RootOnly << Udev::Done << true;
    QTest::newRow("root's alone, no udev") << Identity::NormalMode << Node::RootOnly << Udev::NotRunning << true;
    QTest::newRow("root's alone, udev not done with it") << Identity::NormalMode << Node::RootOnly << Udev::NodeNew << false;
    QTest::newRow("root's alone, udev busy") << Identity::Bootloader << Node::RootOnly << Udev::Busy << false;
    QTest::newRow("absent (the keyboard is root's alone)") << Identity::NormalMode << Node::Absent << Udev::Done << false;
    QTest::newRow("opens") << Identity::NormalMode << Node::Everyone << Udev::Done << false;
    QTest::newRow("opened by another program") << Identity::NormalMode << Node::HeldOpen << Udev::Done << false;
    QTest::newRow("fails otherwise") << Identity::NormalMode << Node::Unopenable << Udev::Done << false;
}

// The check on its own, against the kernel's answer to an open and udev's
// state.
void AccessRefusedTest::refusalSeen()
{
    QFETCH(Identity, identity);
    QFETCH(Node, node);
    QFETCH(Udev, udev);
    QFETCH(bool, refused);

    Machine machine;
    int holder = -1;
    if (node != Node::Absent) {
        machine.controller.plugIn(identity, machine.bus1, 2);
        const QString hidraw = machine.controller.plug(identity).hidrawNode();
        QVERIFY(machine.setMode(hidraw, node == Node::RootOnly ? RootOnly : Everyone));
        if (node == Node::HeldOpen) {
            holder = ::open(hidraw.toUtf8().constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(holder >= 0);
        }
        if (node == Node::Unopenable) {
            // Opening it fails, but not for lack of permission (EISDIR).
            const QByteArray file = (machine.testbed.rootDir() + hidraw).toUtf8();
            QCOMPARE(::unlink(file.constData()), 0);
            QCOMPARE(::symlink(machine.testbed.rootDir().toUtf8().constData(), file.constData()), 0);
        }
    }
    QVERIFY(setUdev(machine, identity, udev));

    bool answer = false;
    {
        ActingAsNobody user;
        answer = hidAccessRefused(ControllerIdentity::PollOrder);
    }
    if (holder >= 0)
        ::close(holder);
    QCOMPARE(answer, refused);
    // Asking opened nothing that the device would hear.
    QVERIFY(machine.tree.log()->requests().isEmpty());
}

void AccessRefusedTest::toldOnce_data()
{
    QTest::addColumn<Identity>("identity");
    QTest::addColumn<Node>("node");
    QTest::addColumn<Udev>("udev");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("status");

    const QString connected = QStringLiteral("Connected");
    const QString disconnected = QStringLiteral("Disconnected");
    QTest::newRow("normal mode refused") << Identity::NormalMode << Node::RootOnly << Udev::Done << 1 << disconnected;
    QTest::newRow("bootloader refused") << Identity::Bootloader << Node::RootOnly << Udev::Done << 1 << disconnected;
    QTest::newRow("refused, no udev") << Identity::NormalMode << Node::RootOnly << Udev::NotRunning << 1 << disconnected;
    QTest::newRow("absent") << Identity::NormalMode << Node::Absent << Udev::Done << 0 << disconnected;
    QTest::newRow("opens") << Identity::NormalMode << Node::Everyone << Udev::Done << 0 << connected;
    QTest::newRow("opened by another program") << Identity::NormalMode << Node::HeldOpen << Udev::Done << 0 << connected;
}

// The window, as the user nobody: the box comes once a run, over the main
// window, and only for a refusal; the status follows the poll all along.
void AccessRefusedTest::toldOnce()
{
    QFETCH(Identity, identity);
    QFETCH(Node, node);
    QFETCH(Udev, udev);
    QFETCH(int, boxes);
    QFETCH(QString, status);

    Machine machine;
    int holder = -1;
    if (node != Node::Absent) {
        machine.controller.plugIn(identity, machine.bus1, 2);
        QVERIFY(machine.setModes(identity, node == Node::RootOnly ? RootOnly : Everyone));
        if (node == Node::HeldOpen) {
            holder = ::open(machine.controller.plug(identity).hidrawNode().toUtf8().constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(holder >= 0);
        }
    }
    QVERIFY(setUdev(machine, identity, udev));

    ActingAsNobody user;
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    QVERIFY(driver.finished());
    QVERIFY(vorlane.isVisible());
    // Open across two polls, then more polls with it closed. The form's
    // own text shows until the first poll.
    AccessBoxWatch watch(&vorlane, 2 * PollMs + 300);
    QTest::qWait(PollMs + PollMs / 2);
    QStringList statuses;
    for (int poll = 0; poll < 6; ++poll) {
        QTest::qWait(PollMs);
        statuses << statusField(vorlane)->text();
    }
    if (holder >= 0)
        ::close(holder);

    QCOMPARE(watch.boxes, boxes);
    QVERIFY(watch.overWindow);
    QCOMPARE(statuses.last(), status);
    QCOMPARE(statuses.count(status), statuses.size());
    if (boxes) {
        QVERIFY2(watch.text.contains(QStringLiteral("may not open")), qPrintable(watch.text));
        QVERIFY2(watch.text.contains(QStringLiteral("bash tools/install-rules.sh")), qPrintable(watch.text));
        QVERIFY2(watch.text.contains(QStringLiteral("plug it in again")), qPrintable(watch.text));
        // Nothing reached the refused controller or the keyboard.
        QVERIFY(machine.tree.log()->requests().isEmpty());
    }
}

void AccessRefusedTest::notToldBeforeUdevIsDone_data()
{
    QTest::addColumn<Udev>("udev");
    QTest::addColumn<bool>("granted");

    QTest::newRow("node not handled yet, then access") << Udev::NodeNew << true;
    QTest::newRow("events queued, then access") << Udev::Busy << true;
    QTest::newRow("node not handled yet, then still refused") << Udev::NodeNew << false;
    QTest::newRow("events queued, then still refused") << Udev::Busy << false;
}

// A node that is root's alone while udev works on it, however long that
// takes on a loaded machine, is not yet refused: the user at the seat gets
// access when its event is handled. Once udev is done the node either
// opens (nothing told) or is refused for good (told, once).
void AccessRefusedTest::notToldBeforeUdevIsDone()
{
    QFETCH(Udev, udev);
    QFETCH(bool, granted);

    Machine machine;
    machine.plugInController();
    QVERIFY(machine.setModes(Identity::NormalMode, RootOnly));
    QVERIFY(setUdev(machine, Identity::NormalMode, udev));

    ActingAsNobody user;
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    QVERIFY(driver.finished());
    AccessBoxWatch watch(&vorlane, PollMs / 4);
    QTRY_COMPARE_WITH_TIMEOUT(statusField(vorlane)->text(), QStringLiteral("Disconnected"), 3 * PollMs);
    // Several polls meet the refusal while udev works.
    QTest::qWait(4 * PollMs);
    QCOMPARE(watch.boxes, 0);

    if (granted)
        QVERIFY(machine.setModes(Identity::NormalMode, Everyone));
    QVERIFY(setUdev(machine, Identity::NormalMode, Udev::Done));
    QTest::qWait(3 * PollMs);

    QCOMPARE(watch.boxes, granted ? 0 : 1);
    QCOMPARE(statusField(vorlane)->text(), granted ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
}

// Refused from the start, but the user is still at the connect prompt: the
// main window is not there to carry the message, which waits for it.
void AccessRefusedTest::notToldBehindThePrompt()
{
    Machine machine;
    machine.plugInController();
    QVERIFY(machine.setModes(Identity::NormalMode, RootOnly));
    QVERIFY(setUdev(machine, Identity::NormalMode, Udev::Done));

    ActingAsNobody user;
    AccessBoxWatch watch(nullptr, PollMs / 4);
    int boxesAtThePrompt = -1;
    ModalDriver driver;
    // Several polls run under the prompt before it is answered.
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"), [&](QDialog *) {
        QTest::qWait(3 * PollMs);
        boxesAtThePrompt = watch.boxes;
    });
    Vorlane vorlane;
    QVERIFY(driver.finished());
    QCOMPARE(boxesAtThePrompt, 0);
    watch.setWindow(&vorlane);
    QTRY_COMPARE_WITH_TIMEOUT(watch.boxes, 1, 3 * PollMs);
    QVERIFY(watch.overWindow);
}

void AccessRefusedTest::bootloaderRefusedDuringUpdate_data()
{
    QTest::addColumn<bool>("refusedWhenDone");

    QTest::newRow("refused once udev is done, told") << true;
    QTest::newRow("udev slow to hand it over, nothing told") << false;
}

// The controller opens in normal mode, but its bootloader comes back as a
// new device whose node is root's until udev has handled its event and
// given the user at the seat access. While udev works the search goes on
// and nothing is told, however long it takes; a refusal that outlasts udev
// is told, once. Either way, once the access is there the search finds the
// bootloader and the update goes through as usual.
void AccessRefusedTest::bootloaderRefusedDuringUpdate()
{
    QFETCH(bool, refusedWhenDone);

    Machine machine;
    machine.plugInController();
    QVERIFY(machine.setModes(Identity::NormalMode, Everyone));
    QVERIFY(setUdev(machine, Identity::NormalMode, Udev::Done));

    ActingAsNobody user;
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    QVERIFY(driver.finished());
    // A poll has seen it: Update goes ahead.
    QTRY_VERIFY_WITH_TIMEOUT(controllerFound && versionKnown, 3 * PollMs);

    AccessBoxWatch watch(&vorlane, PollMs / 4);
    auto *update = vorlane.findChild<QPushButton *>(QStringLiteral("pushButton_Upgrade"));
    QVERIFY(update);
    driver.add(QStringLiteral("SuccessedDlg"), ModalDriver::Close);

    // The new node gets the mode the kernel gives one: root's alone.
    QTest::mouseClick(update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(machine.controller.isPlugged(Identity::Bootloader), 5000);
    if (refusedWhenDone) {
        QVERIFY(machine.setHandled(Identity::Bootloader, true));
        QTRY_COMPARE_WITH_TIMEOUT(watch.boxes, 1, 3 * PollMs);
    } else {
        // Longer than two polls; the search meets the refusal every time.
        QVERIFY(machine.setHandled(Identity::Bootloader, false));
        QTest::qWait(2 * PollMs + PollMs / 2);
        QCOMPARE(watch.boxes, 0);
    }
    QVERIFY(machine.controller.bootloader().exchanges().isEmpty());
    QVERIFY(machine.setModes(Identity::Bootloader, Everyone));
    QVERIFY(machine.setHandled(Identity::Bootloader, true));
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), 20000);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    QTest::qWait(2 * PollMs);

    QCOMPARE(machine.controller.modeSwitches(), 1);
    QCOMPARE(watch.boxes, refusedWhenDone ? 1 : 0);
    QVERIFY(watch.overWindow);
    QCOMPARE(machine.controller.bootloader().exchanges().size(), 770);
    QCOMPARE(machine.controller.bootloader().flash(), bundledImage());
    QCOMPARE(statusField(vorlane)->text(), QStringLiteral("Connected"));
}

int main(int argc, char *argv[])
{
    // Before Qt starts a thread: udev's folder lives in this process's /run.
    if (geteuid() == 0) {
        const QString problem = SimUdevRun::isolate();
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(problem));
            return 1;
        }
    }
    QApplication app(argc, argv);
    AccessRefusedTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessrefused.moc"
