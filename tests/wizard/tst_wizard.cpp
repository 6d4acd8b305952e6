// SPDX-License-Identifier: MIT
// The wizard from the user's side: the real main window and dialogs over the
// real hidapi and libusb, with the simulated controller beneath them. A
// driver answers the modal dialogs as a person would.

#include "bundledimage.h"
#include "debuglog.h"
#include "detectionstate.h"
#include "modaldriver.h"
#include "simmachine.h"
#include "vorlane.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QtTest>
#include <hidapi.h>

#include <memory>

using Identity = SimController::Identity;

namespace {

constexpr quint8 InstalledVersion = 110;
const QString InstalledVersionText = QStringLiteral("V1.10");
constexpr int RunTimeoutMs = 30000;
constexpr int PollMs = 1000;

struct Machine : SimMachine
{
    Machine()
        : SimMachine(InstalledVersion)
    {
    }
};

template<typename T>
T *child(QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

struct Window
{
    explicit Window(Vorlane &w)
        : window(w)
        , bar(child<QProgressBar>(w, "progressBar"))
        , status(child<QLineEdit>(w, "lineEdit_Connect"))
        , version(child<QLineEdit>(w, "lineEdit_Version"))
        , versionLabel(child<QLabel>(w, "label_version"))
        , update(child<QPushButton>(w, "pushButton_Upgrade"))
    {
    }

    bool versionShown() const { return version->isVisible() && versionLabel->isVisible(); }

    Vorlane &window;
    QProgressBar *bar;
    QLineEdit *status;
    QLineEdit *version;
    QLabel *versionLabel;
    QPushButton *update;
};

// Every run opens the same way: the simulated computer, with the controller
// in normal mode or without it, and the start prompt answered with OK...
struct Prompted
{
    enum Plug { ControllerIn, NoController };
    explicit Prompted(Plug plug)
    {
        if (plug == ControllerIn)
            machine.plugInController();
        driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    }

    Machine machine;
    ModalDriver driver;
};

// ...so that the main window is there once the program's object is.
struct OpenedWizard : Prompted
{
    explicit OpenedWizard(Plug plug = ControllerIn)
        : Prompted(plug)
        , w(vorlane)
    {
    }

    Vorlane vorlane;
    Window w;
};

// Counts how often a main window is shown, from before it exists.
class ShowCounter : public QObject
{
public:
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->inherits("Vorlane"))
            ++shown;
        return false;
    }
};

// Runs the application's own event loop, as main() does, until the program
// ends by itself or the limit passes.
int runEventLoop(int limitMs, QElapsedTimer &elapsed)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { qApp->exit(99); });
    limit.start(limitMs);
    elapsed.start();
    return qApp->exec();
}

} // namespace

// The program's own bundle, linked into this test, out of the resource
// system and back: bundles registered later do not shadow an earlier one.
static void removeProgramBundle()
{
    Q_CLEANUP_RESOURCE(resources);
}

static void restoreProgramBundle()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// For its lifetime the firmware image is the one in bundle (an .rcc file),
// or none when bundle is empty.
class ImageSwap
{
public:
    explicit ImageSwap(const QString &bundle)
        : bundle(bundle)
    {
        removeProgramBundle();
        registered = bundle.isEmpty() || QResource::registerResource(bundle);
    }
    ~ImageSwap()
    {
        if (!bundle.isEmpty() && registered)
            QResource::unregisterResource(bundle);
        restoreProgramBundle();
    }
    bool isReady() const { return registered; }

private:
    const QString bundle;
    bool registered = false;
};

} // namespace

class WizardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void updateAnotherController();
    void failedUpdate_data();
    void failedUpdate();
    void badImageTouchesNoDevice_data();
    void badImageTouchesNoDevice();
    void updateWithoutController();
    void updateBeforePollSawController();
    void declinedStartPrompt();
    void endOnInstructionsEndsProgram();
    void closingWhileSearchingEndsProgram();
    void twoControllersTouchNoDevice_data();
    void twoControllersTouchNoDevice();
    void twoInterfacesAreOneController();

private:
    std::unique_ptr<DebugLog> debug;
};

void WizardTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    QVERIFY(bundledImage().size() == 65536);
    debug = std::make_unique<DebugLog>();
}

void WizardTest::init()
{
    debug->clear();
    controllerFound = false;
    versionKnown = false;
    firmwareVersion.clear();
}

void WizardTest::cleanupTestCase()
{
    debug.reset();
}

// The whole road: prompt, Update, the hub walk's request sends the
// controller into its bootloader, the image is written and verified, then
// the success dialog, the instructions and the prompt for the next one.
void WizardTest::updateAnotherController()
{
    OpenedWizard wizard;
    QVERIFY(wizard.driver.finished());
    QVERIFY(wizard.vorlane.isVisible());
    QVERIFY(!wizard.w.versionShown());

    QTRY_VERIFY_WITH_TIMEOUT(wizard.w.versionShown(), 3 * PollMs);
    QCOMPARE(wizard.w.status->text(), QStringLiteral("Connected"));
    QCOMPARE(wizard.w.version->text(), InstalledVersionText);

    QSignalSpy bar(wizard.w.bar, &QProgressBar::valueChanged);
    bool hiddenDuringInstructions = false;
    int barAtSuccess = -1;
    wizard.driver.add(QStringLiteral("SuccessedDlg"), QStringLiteral("pushButton"),
                      [&](QDialog *) { barAtSuccess = wizard.w.bar->value(); });
    wizard.driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"),
                      [&](QDialog *) { hiddenDuringInstructions = !wizard.vorlane.isVisible(); });
    wizard.driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"));
    wizard.driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton"));
    wizard.driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));

    QTest::mouseClick(wizard.w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.driver.finished() && wizard.vorlane.isVisible(), RunTimeoutMs);
    QVERIFY2(wizard.driver.error().isEmpty(), qPrintable(wizard.driver.error()));
    QCOMPARE(wizard.driver.seen(), (QStringList{QStringLiteral("DescriptionDlg"), QStringLiteral("SuccessedDlg"),
                                                QStringLiteral("InstructionsDlg"),
                                                QStringLiteral("DescriptionDlg")}));

    // The hub walk's request was what took the controller to its bootloader.
    QCOMPARE(wizard.machine.controller.modeSwitches(), 1);
    bool chipRequested = false;
    for (const SimUsbRequest &r : wizard.machine.tree.log()->controlRequests())
        chipRequested |= r.isStringRequest(SimController::ChipStringIndex, SimController::ChipLanguage);
    QVERIFY(chipRequested);

    // 770 exchanges wrote the image; the bar went through every value.
    QCOMPARE(wizard.machine.controller.bootloader().exchanges().size(), 770);
    QCOMPARE(wizard.machine.controller.bootloader().flash(), bundledImage());
    QCOMPARE(barAtSuccess, 512);
    QCOMPARE(bar.size(), 513);
    for (int i = 0; i < 512; ++i)
        QCOMPARE(bar.at(i).at(0).toInt(), i + 1);
    QCOMPARE(bar.at(512).at(0).toInt(), 0);

    QVERIFY(hiddenDuringInstructions);
    QCOMPARE(wizard.w.bar->value(), 0);
    QVERIFY(debug->lines().contains(QStringLiteral("show mainwindow")));
    // The last line of the success sequence, then the search tick that ran
    // the update logs its count.
    const int at = debug->lines().lastIndexOf(QStringLiteral("value: 512"));
    QVERIFY(at >= 0);
    QCOMPARE(debug->lines().value(at + 1), QStringLiteral("0"));
}

void WizardTest::failedUpdate_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("versionShownAfter");
    QTest::newRow("acknowledged") << QStringLiteral("pushButton") << false;
    QTest::newRow("dismissed") << ModalDriver::Close << true;
}

// A read-back mismatch in block 37: the bar stays on 293 while the failure
// dialog is open, then goes back to 0; acknowledging the failure forgets
// the version, closing the dialog keeps it.
void WizardTest::failedUpdate()
{
    QFETCH(QString, answer);
    QFETCH(bool, versionShownAfter);

    OpenedWizard wizard;
    wizard.machine.controller.bootloader().corruptBlock(37);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.w.versionShown(), 3 * PollMs);

    int barWhileOpen = -1;
    bool mainVisibleBehind = false;
    wizard.driver.add(QStringLiteral("NotSuccessedDlg"), answer, [&](QDialog *) {
        barWhileOpen = wizard.w.bar->value();
        mainVisibleBehind = wizard.vorlane.isVisible();
    });
    QTest::mouseClick(wizard.w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.driver.finished(), RunTimeoutMs);
    QVERIFY2(wizard.driver.error().isEmpty(), qPrintable(wizard.driver.error()));

    QCOMPARE(barWhileOpen, 256 + 37);
    QVERIFY(mainVisibleBehind);
    QCOMPARE(wizard.w.bar->value(), 0);
    QCOMPARE(versionKnown, versionShownAfter);
    // The next poll finds the bootloader, which leaves the version alone.
    QTest::qWait(PollMs + 200);
    QCOMPARE(wizard.w.versionShown(), versionShownAfter);
    QCOMPARE(wizard.w.status->text(), QStringLiteral("Connected"));
    QCOMPARE(wizard.driver.seen(), (QStringList{QStringLiteral("DescriptionDlg"), QStringLiteral("NotSuccessedDlg")}));
}

void WizardTest::badImageTouchesNoDevice_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<int>("size");

    QTest::newRow("no image") << QString() << 0;
    QTest::newRow("one byte short") << QStringLiteral(BAD_IMAGE_DIR "/short.rcc") << 65535;
    QTest::newRow("one byte long") << QStringLiteral(BAD_IMAGE_DIR "/long.rcc") << 65537;
}

// With an image the controller cannot take, Update ends as a failed run
// would, before the hub walk's request could send the controller into its
// bootloader: no device hears anything of it.
void WizardTest::badImageTouchesNoDevice()
{
    QFETCH(QString, bundle);
    QFETCH(int, size);

    ImageSwap image(bundle);
    QVERIFY(image.isReady());
    QCOMPARE(bundledImage().size(), size);
    OpenedWizard wizard;
    QTRY_VERIFY_WITH_TIMEOUT(wizard.w.versionShown(), 3 * PollMs);

    wizard.w.bar->setValue(100);
    const int requestsBefore = wizard.machine.tree.log()->requests().size();
    int barWhileOpen = -1;
    wizard.driver.add(QStringLiteral("NotSuccessedDlg"), QStringLiteral("pushButton"),
                      [&](QDialog *) { barWhileOpen = wizard.w.bar->value(); });
    QTest::mouseClick(wizard.w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.driver.finished(), 5000);
    QVERIFY2(wizard.driver.error().isEmpty(), qPrintable(wizard.driver.error()));
    // Long enough for several search ticks, had the engine been started.
    QTest::qWait(500);

    // The status poll goes on reading the model string; nothing else went out.
    const QVector<SimUsbRequest> requests = wizard.machine.tree.log()->requests();
    for (int i = requestsBefore; i < requests.size(); ++i) {
        const SimUsbRequest &r = requests.at(i);
        if (r.kind == SimUsbRequest::Control)
            QVERIFY2(r.isStringRequest(SimController::ModelStringIndex, SimController::ModelLanguage),
                     qPrintable(QStringLiteral("request %1 value 0x%2 index 0x%3 to %4")
                                    .arg(r.request).arg(r.value, 0, 16).arg(r.index, 0, 16).arg(r.node)));
    }
    QCOMPARE(wizard.machine.controller.modeSwitches(), 0);
    for (const Identity identity : {Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader})
        QVERIFY2(wizard.machine.controller.hid(identity).exchanges().isEmpty(), SimController::name(identity));
    QVERIFY(!wizard.machine.controller.isPlugged(Identity::Bootloader));

    QCOMPARE(wizard.driver.seen(), (QStringList{QStringLiteral("DescriptionDlg"), QStringLiteral("NotSuccessedDlg")}));
    QCOMPARE(barWhileOpen, 100);
    QCOMPARE(wizard.w.bar->value(), 0);
    QVERIFY(debug->lines().contains(QStringLiteral("firmware image invalid, nothing sent: %1 bytes").arg(size)));
}

void WizardTest::updateWithoutController()
{
    OpenedWizard wizard(OpenedWizard::NoController);
    QTRY_COMPARE_WITH_TIMEOUT(wizard.w.status->text(), QStringLiteral("Disconnected"), 3 * PollMs);

    wizard.w.bar->setValue(100);
    wizard.driver.add(QStringLiteral("NotSuccessedDlg"), QStringLiteral("pushButton"));
    QTest::mouseClick(wizard.w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.driver.finished(), 5000);
    QCOMPARE(wizard.w.bar->value(), 100);
    QVERIFY(wizard.machine.tree.log()->controlRequests().isEmpty());
}

// Plugged in after the last poll: Update does nothing until a poll sees it.
void WizardTest::updateBeforePollSawController()
{
    OpenedWizard wizard(OpenedWizard::NoController);
    QTRY_COMPARE_WITH_TIMEOUT(wizard.w.status->text(), QStringLiteral("Disconnected"), 3 * PollMs);

    wizard.w.bar->setValue(100);
    wizard.machine.plugInController();
    QTest::mouseClick(wizard.w.update, Qt::LeftButton);
    QTest::qWait(500);
    QCOMPARE(wizard.w.bar->value(), 100);
    QCOMPARE(wizard.driver.seen(), QStringList{QStringLiteral("DescriptionDlg")}); // the start prompt only
    QVERIFY(wizard.machine.tree.log()->controlRequests().isEmpty());
    QCOMPARE(wizard.machine.controller.modeSwitches(), 0);
}

// Declining the prompt at start: no window ever shows and the program ends
// with 0 about a poll later.
void WizardTest::declinedStartPrompt()
{
    Machine machine;
    machine.plugInController();
    ShowCounter shows;
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), ModalDriver::Close);

    Vorlane vorlane;
    QVERIFY(driver.finished());
    QElapsedTimer elapsed;
    const int code = runEventLoop(10000, elapsed);
    QCOMPARE(code, 0);
    QVERIFY2(elapsed.elapsed() <= PollMs + 500, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(shows.shown, 0);
}

// After a success, End on the last instructions page ends the program.
void WizardTest::endOnInstructionsEndsProgram()
{
    OpenedWizard wizard;

    wizard.driver.add(QStringLiteral("SuccessedDlg"), QStringLiteral("pushButton"));
    wizard.driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"));
    wizard.driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"));
    wizard.driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next")); // "End"

    // Update as soon as a poll has seen the controller.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (wizard.w.versionShown()) {
            press.stop();
            QTest::mouseClick(wizard.w.update, Qt::LeftButton);
        }
    });
    press.start(20);

    QElapsedTimer elapsed;
    const int code = runEventLoop(RunTimeoutMs, elapsed);
    QCOMPARE(code, 0);
    QVERIFY(wizard.driver.finished());
    QVERIFY2(wizard.driver.error().isEmpty(), qPrintable(wizard.driver.error()));
    QVERIFY(!wizard.vorlane.isVisible());
    QCOMPARE(wizard.machine.controller.bootloader().flash(), bundledImage());
    QVERIFY(!debug->lines().contains(QStringLiteral("value: 512")));
}

// The user closes the main window while the engine still looks for the
// bootloader: the program ends at once, and no time-out box follows.
void WizardTest::closingWhileSearchingEndsProgram()
{
    OpenedWizard wizard;
    wizard.machine.controller.setReturnDelay(60000); // the bootloader never shows up in time

    QTimer user;
    int step = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (step == 0 && wizard.w.versionShown()) {
            ++step;
            QTest::mouseClick(wizard.w.update, Qt::LeftButton);
        } else if (step == 1 && wizard.machine.controller.modeSwitches() == 1) {
            ++step;
            wizard.vorlane.close();
        }
    });
    user.start(300);

    QElapsedTimer elapsed;
    const int code = runEventLoop(RunTimeoutMs, elapsed);
    QCOMPARE(code, 0);
    QCOMPARE(step, 2);
    QVERIFY2(elapsed.elapsed() < 8000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(wizard.driver.seen(), QStringList{QStringLiteral("DescriptionDlg")});
    QVERIFY(wizard.machine.controller.bootloader().exchanges().isEmpty());
}

void WizardTest::twoControllersTouchNoDevice_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("two in normal mode") << int(Identity::NormalMode) << int(Identity::NormalMode);
    QTest::newRow("normal mode and a bootloader") << int(Identity::NormalMode) << int(Identity::Bootloader);
    QTest::newRow("two bootloaders") << int(Identity::Bootloader) << int(Identity::Bootloader);
}

// Two controllers attached: the walk's request would switch both, and only
// the first bootloader found would be written. Update asks for the others
// to be unplugged and stops before any device hears of it; once one is
// gone, the next Update writes the other as usual.
void WizardTest::twoControllersTouchNoDevice()
{
    QFETCH(int, first);
    QFETCH(int, second);

    OpenedWizard wizard(OpenedWizard::NoController);
    SimMachine &machine = wizard.machine;
    ModalDriver &driver = wizard.driver;
    Window &w = wizard.w;
    machine.controller.plugIn(Identity(first), machine.bus1, 2);
    SimController &other = machine.plugInSecondController(Identity(second));
    const QByteArray asMade = other.bootloader().flash();
    QCOMPARE(machine.controller.bootloader().flash(), asMade);
    QTRY_VERIFY_WITH_TIMEOUT(controllerFound, 3 * PollMs);

    // Anything but the warning must not wait for an answer: it would hold
    // this test up.
    driver.closeUnexpected();
    w.bar->setValue(100);
    bool overMainWindow = false;
    driver.add(QStringLiteral("ExtraDevicesDlg"), QStringLiteral("pushButton"),
               [&](QDialog *dialog) { overMainWindow = dialog->isModal() && wizard.vorlane.isVisible(); });
    QTest::mouseClick(w.update, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(driver.finished(), qPrintable(driver.error()), 5000);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    // Longer than a switch to the bootloader takes, and several search
    // ticks, had either been started.
    QTest::qWait(SimController::DefaultReturnDelayMs + 500);

    QCOMPARE(driver.seen(), (QStringList{QStringLiteral("DescriptionDlg"), QStringLiteral("ExtraDevicesDlg")}));
    QVERIFY(overMainWindow);
    QCOMPARE(w.bar->value(), 100);
    QVERIFY(debug->lines().contains(QStringLiteral("controllers attached, nothing sent: 2")));
    for (SimController *controller : {&machine.controller, &other}) {
        // The status poll reads the model string; nothing else went out.
        for (const SimUsbRequest &r : controller->usbLog()->controlRequests())
            QVERIFY2(r.isStringRequest(SimController::ModelStringIndex, SimController::ModelLanguage),
                     qPrintable(QStringLiteral("request %1 value 0x%2 index 0x%3 to %4")
                                    .arg(r.request).arg(r.value, 0, 16).arg(r.index, 0, 16).arg(r.node)));
        QCOMPARE(controller->modeSwitches(), 0);
        for (const Identity identity : {Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader})
            QVERIFY2(controller->hid(identity).exchanges().isEmpty(), SimController::name(identity));
        QCOMPARE(controller->bootloader().flash(), asMade);
    }
    // The status poll goes on.
    controllerFound = false;
    QTRY_VERIFY_WITH_TIMEOUT(controllerFound, 3 * PollMs);

    other.unplug(Identity(second));
    driver.add(QStringLiteral("SuccessedDlg"), ModalDriver::Close);
    QTest::mouseClick(w.update, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(driver.finished(), qPrintable(driver.error()), RunTimeoutMs);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    QCOMPARE(machine.controller.bootloader().exchanges().size(), 770);
    QCOMPARE(machine.controller.bootloader().flash(), bundledImage());
    QCOMPARE(machine.controller.modeSwitches(), Identity(first) == Identity::NormalMode ? 1 : 0);
    QVERIFY(other.bootloader().exchanges().isEmpty());
    QCOMPARE(other.bootloader().flash(), asMade);
}

// One controller whose normal mode has two HID interfaces has two nodes
// but is one USB device: Update runs as usual.
void WizardTest::twoInterfacesAreOneController()
{
    SimMachine machine(InstalledVersion, 2);
    machine.plugInController();
    const SimController::UsbId id = SimController::usbId(Identity::NormalMode);
    QStringList nodes;
    hid_device_info *const list = hid_enumerate(id.vendorId, id.productId);
    for (const hid_device_info *info = list; info; info = info->next)
        nodes << QString::fromLocal8Bit(info->path);
    hid_free_enumeration(list);
    nodes.removeDuplicates();
    QCOMPARE(nodes.size(), 2);

    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);
    QTRY_VERIFY_WITH_TIMEOUT(w.versionShown(), 3 * PollMs);

    driver.closeUnexpected();
    driver.add(QStringLiteral("SuccessedDlg"), ModalDriver::Close);
    QTest::mouseClick(w.update, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(driver.finished(), qPrintable(driver.error()), RunTimeoutMs);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    QCOMPARE(machine.controller.modeSwitches(), 1);
    QCOMPARE(machine.controller.bootloader().flash(), bundledImage());
    QVERIFY(machine.controller.secondInterface()->exchanges().isEmpty());
}

QTEST_MAIN(WizardTest)
#include "tst_wizard.moc"
