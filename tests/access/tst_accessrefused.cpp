// SPDX-License-Identifier: MIT
// A controller this user may not open. The kernel itself refuses: the
// program's thread opens files as the user nobody (its file-system user id,
// which is what the kernel checks an open against), and the simulated nodes
// carry the modes a desktop without the project's udev rules gives them,
// root's alone. A mode that lets everyone in stands for the rules' access.
// Needs root, to switch that identity.

#include "bundledimage.h"
#include "detectionstate.h"
#include "dialogwatch.h"
#include "hidaccess.h"
#include "modaldriver.h"
#include "simfsidentity.h"
#include "simmachine.h"
#include "usbidentities.h"
#include "vorlane.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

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
};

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

protected:
    void look() override
    {
        auto *box = qobject_cast<QMessageBox *>(visibleDialog(QStringLiteral("QMessageBox")));
        if (!box || box->objectName() != BoxName)
            return;
        if (box != current) {
            current = box;
            ++boxes;
            overWindow &= box->parentWidget() == window && window->isVisible();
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
    void briefRefusalNotTold();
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
}


void AccessRefusedTest::refusalSeen_data()
{
    QTest::addColumn<Identity>("identity");
    QTest::addColumn<Node>("node");
    QTest::addColumn<bool>("refused");

    QTest::newRow("normal mode, root's alone") << Identity::NormalMode << Node::RootOnly << true;
    QTest::newRow("second identity, root's alone") << Identity::Second << Node::RootOnly << true;
    QTest::newRow("third identity, root's alone") << Identity::Third << Node::RootOnly << true;
    QTest::newRow("bootloader, root's alone") << Identity::Bootloader << Node::RootOnly << true;
    QTest::newRow("absent (the keyboard is root's alone)") << Identity::NormalMode << Node::Absent << false;
    QTest::newRow("opens") << Identity::NormalMode << Node::Everyone << false;
    QTest::newRow("opened by another program") << Identity::NormalMode << Node::HeldOpen << false;
    QTest::newRow("fails otherwise") << Identity::NormalMode << Node::Unopenable << false;
}

// The check on its own, against the kernel's answer to an open.
void AccessRefusedTest::refusalSeen()
{
    QFETCH(Identity, identity);
    QFETCH(Node, node);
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
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("status");

    const QString connected = QStringLiteral("Connected");
    const QString disconnected = QStringLiteral("Disconnected");
    QTest::newRow("normal mode refused") << Identity::NormalMode << Node::RootOnly << 1 << disconnected;
    QTest::newRow("bootloader refused") << Identity::Bootloader << Node::RootOnly << 1 << disconnected;
    QTest::newRow("absent") << Identity::NormalMode << Node::Absent << 0 << disconnected;
    QTest::newRow("opens") << Identity::NormalMode << Node::Everyone << 0 << connected;
    QTest::newRow("opened by another program") << Identity::NormalMode << Node::HeldOpen << 0 << connected;
}

// The window, as the user nobody: the box comes once a run, over the main
// window, and only for a refusal; the status follows the poll all along.
void AccessRefusedTest::toldOnce()
{
    QFETCH(Identity, identity);
    QFETCH(Node, node);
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

// A node the system has just made, before the user at the seat is given
// access to it: refused for a poll, then it opens. Nothing to tell.
void AccessRefusedTest::briefRefusalNotTold()
{
    Machine machine;
    machine.plugInController();
    QVERIFY(machine.setModes(Identity::NormalMode, RootOnly));

    ActingAsNobody user;
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    QVERIFY(driver.finished());
    AccessBoxWatch watch(&vorlane, 0);
    QTRY_COMPARE_WITH_TIMEOUT(statusField(vorlane)->text(), QStringLiteral("Disconnected"), 3 * PollMs);
    QVERIFY(machine.setModes(Identity::NormalMode, Everyone));
    QTRY_COMPARE_WITH_TIMEOUT(statusField(vorlane)->text(), QStringLiteral("Connected"), 3 * PollMs);
    QTest::qWait(3 * PollMs);

    QCOMPARE(watch.boxes, 0);
    QCOMPARE(statusField(vorlane)->text(), QStringLiteral("Connected"));
}

// The controller opens in normal mode, but its bootloader comes back as a
// new device whose nodes this user may not open yet (logind grants the
// seat's access a moment after udev made the node): the search meets the
// refusal and the user is told, once; once the access is there the search
// finds the bootloader and the update goes through as usual.
void AccessRefusedTest::bootloaderRefusedDuringUpdate()
{
    Machine machine;
    machine.plugInController();
    QVERIFY(machine.setModes(Identity::NormalMode, Everyone));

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

    // A new node gets the mode the system gives one: not this user's.
    QTest::mouseClick(update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(machine.controller.isPlugged(Identity::Bootloader), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(watch.boxes, 1, 3 * PollMs);
    QVERIFY(machine.controller.bootloader().exchanges().isEmpty());
    QVERIFY(machine.setModes(Identity::Bootloader, Everyone));
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), 20000);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    QTest::qWait(2 * PollMs);

    QCOMPARE(machine.controller.modeSwitches(), 1);
    QCOMPARE(watch.boxes, 1);
    QVERIFY(watch.overWindow);
    QCOMPARE(machine.controller.bootloader().exchanges().size(), 770);
    QCOMPARE(machine.controller.bootloader().flash(), bundledImage());
    QCOMPARE(statusField(vorlane)->text(), QStringLiteral("Connected"));
}

QTEST_MAIN(AccessRefusedTest)
#include "tst_accessrefused.moc"
