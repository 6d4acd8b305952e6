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
    Machine machine;
    machine.plugInController();

    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);
    QVERIFY(driver.finished());
    QVERIFY(vorlane.isVisible());
    QVERIFY(!w.versionShown());

    QTRY_VERIFY_WITH_TIMEOUT(w.versionShown(), 3 * PollMs);
    QCOMPARE(w.status->text(), QStringLiteral("Connected"));
    QCOMPARE(w.version->text(), InstalledVersionText);

    QSignalSpy bar(w.bar, &QProgressBar::valueChanged);
    bool hiddenDuringInstructions = false;
    int barAtSuccess = -1;
    driver.add(QStringLiteral("SuccessedDlg"), QStringLiteral("pushButton"),
               [&](QDialog *) { barAtSuccess = w.bar->value(); });
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"),
               [&](QDialog *) { hiddenDuringInstructions = !vorlane.isVisible(); });
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"));
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton"));
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));

    QTest::mouseClick(w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished() && vorlane.isVisible(), RunTimeoutMs);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    QCOMPARE(driver.seen(), (QStringList{QStringLiteral("DescriptionDlg"), QStringLiteral("SuccessedDlg"),
                                         QStringLiteral("InstructionsDlg"), QStringLiteral("DescriptionDlg")}));

    // The hub walk's request was what took the controller to its bootloader.
    QCOMPARE(machine.controller.modeSwitches(), 1);
    bool chipRequested = false;
    for (const SimUsbRequest &r : machine.tree.log()->controlRequests())
        chipRequested |= r.isStringRequest(SimController::ChipStringIndex, SimController::ChipLanguage);
    QVERIFY(chipRequested);

    // 770 exchanges wrote the image; the bar went through every value.
    QCOMPARE(machine.controller.bootloader().exchanges().size(), 770);
    QCOMPARE(machine.controller.bootloader().flash(), bundledImage());
    QCOMPARE(barAtSuccess, 512);
    QCOMPARE(bar.size(), 513);
    for (int i = 0; i < 512; ++i)
        QCOMPARE(bar.at(i).at(0).toInt(), i + 1);
    QCOMPARE(bar.at(512).at(0).toInt(), 0);

    QVERIFY(hiddenDuringInstructions);
    QCOMPARE(w.bar->value(), 0);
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

    Machine machine;
    machine.plugInController();
    machine.controller.bootloader().corruptBlock(37);

    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);
    QTRY_VERIFY_WITH_TIMEOUT(w.versionShown(), 3 * PollMs);

    int barWhileOpen = -1;
    bool mainVisibleBehind = false;
    driver.add(QStringLiteral("NotSuccessedDlg"), answer, [&](QDialog *) {
        barWhileOpen = w.bar->value();
        mainVisibleBehind = vorlane.isVisible();
    });
    QTest::mouseClick(w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), RunTimeoutMs);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));

    QCOMPARE(barWhileOpen, 256 + 37);
    QVERIFY(mainVisibleBehind);
    QCOMPARE(w.bar->value(), 0);
    QCOMPARE(versionKnown, versionShownAfter);
    // The next poll finds the bootloader, which leaves the version alone.
    QTest::qWait(PollMs + 200);
    QCOMPARE(w.versionShown(), versionShownAfter);
    QCOMPARE(w.status->text(), QStringLiteral("Connected"));
    QCOMPARE(driver.seen(), (QStringList{QStringLiteral("DescriptionDlg"), QStringLiteral("NotSuccessedDlg")}));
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
    Machine machine;
    machine.plugInController();
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);
    QTRY_VERIFY_WITH_TIMEOUT(w.versionShown(), 3 * PollMs);

    w.bar->setValue(100);
    const int requestsBefore = machine.tree.log()->requests().size();
    int barWhileOpen = -1;
    driver.add(QStringLiteral("NotSuccessedDlg"), QStringLiteral("pushButton"),
               [&](QDialog *) { barWhileOpen = w.bar->value(); });
    QTest::mouseClick(w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), 5000);
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    // Long enough for several search ticks, had the engine been started.
    QTest::qWait(500);

    // The status poll goes on reading the model string; nothing else went out.
    const QVector<SimUsbRequest> requests = machine.tree.log()->requests();
    for (int i = requestsBefore; i < requests.size(); ++i) {
        const SimUsbRequest &r = requests.at(i);
        if (r.kind == SimUsbRequest::Control)
            QVERIFY2(r.isStringRequest(SimController::ModelStringIndex, SimController::ModelLanguage),
                     qPrintable(QStringLiteral("request %1 value 0x%2 index 0x%3 to %4")
                                    .arg(r.request).arg(r.value, 0, 16).arg(r.index, 0, 16).arg(r.node)));
    }
    QCOMPARE(machine.controller.modeSwitches(), 0);
    for (const Identity identity : {Identity::NormalMode, Identity::Second, Identity::Third, Identity::Bootloader})
        QVERIFY2(machine.controller.hid(identity).exchanges().isEmpty(), SimController::name(identity));
    QVERIFY(!machine.controller.isPlugged(Identity::Bootloader));

    QCOMPARE(driver.seen(), (QStringList{QStringLiteral("DescriptionDlg"), QStringLiteral("NotSuccessedDlg")}));
    QCOMPARE(barWhileOpen, 100);
    QCOMPARE(w.bar->value(), 0);
    QVERIFY(debug->lines().contains(QStringLiteral("firmware image invalid, nothing sent: %1 bytes").arg(size)));
}

void WizardTest::updateWithoutController()
{
    Machine machine;
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);
    QTRY_COMPARE_WITH_TIMEOUT(w.status->text(), QStringLiteral("Disconnected"), 3 * PollMs);

    w.bar->setValue(100);
    driver.add(QStringLiteral("NotSuccessedDlg"), QStringLiteral("pushButton"));
    QTest::mouseClick(w.update, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), 5000);
    QCOMPARE(w.bar->value(), 100);
    QVERIFY(machine.tree.log()->controlRequests().isEmpty());
}

// Plugged in after the last poll: Update does nothing until a poll sees it.
void WizardTest::updateBeforePollSawController()
{
    Machine machine;
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);
    QTRY_COMPARE_WITH_TIMEOUT(w.status->text(), QStringLiteral("Disconnected"), 3 * PollMs);

    w.bar->setValue(100);
    machine.plugInController();
    QTest::mouseClick(w.update, Qt::LeftButton);
    QTest::qWait(500);
    QCOMPARE(w.bar->value(), 100);
    QCOMPARE(driver.seen(), QStringList{QStringLiteral("DescriptionDlg")}); // the start prompt only
    QVERIFY(machine.tree.log()->controlRequests().isEmpty());
    QCOMPARE(machine.controller.modeSwitches(), 0);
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
    Machine machine;
    machine.plugInController();
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);

    driver.add(QStringLiteral("SuccessedDlg"), QStringLiteral("pushButton"));
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"));
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"));
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next")); // "End"

    // Update as soon as a poll has seen the controller.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (w.versionShown()) {
            press.stop();
            QTest::mouseClick(w.update, Qt::LeftButton);
        }
    });
    press.start(20);

    QElapsedTimer elapsed;
    const int code = runEventLoop(RunTimeoutMs, elapsed);
    QCOMPARE(code, 0);
    QVERIFY(driver.finished());
    QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
    QVERIFY(!vorlane.isVisible());
    QCOMPARE(machine.controller.bootloader().flash(), bundledImage());
    QVERIFY(!debug->lines().contains(QStringLiteral("value: 512")));
}

// The user closes the main window while the engine still looks for the
// bootloader: the program ends at once, and no time-out box follows.
void WizardTest::closingWhileSearchingEndsProgram()
{
    Machine machine;
    machine.controller.setReturnDelay(60000); // the bootloader never shows up in time
    machine.plugInController();
    ModalDriver driver;
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"));
    Vorlane vorlane;
    Window w(vorlane);

    QTimer user;
    int step = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (step == 0 && w.versionShown()) {
            ++step;
            QTest::mouseClick(w.update, Qt::LeftButton);
        } else if (step == 1 && machine.controller.modeSwitches() == 1) {
            ++step;
            vorlane.close();
        }
    });
    user.start(300);

    QElapsedTimer elapsed;
    const int code = runEventLoop(RunTimeoutMs, elapsed);
    QCOMPARE(code, 0);
    QCOMPARE(step, 2);
    QVERIFY2(elapsed.elapsed() < 8000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(driver.seen(), QStringList{QStringLiteral("DescriptionDlg")});
    QVERIFY(machine.controller.bootloader().exchanges().isEmpty());
}

QTEST_MAIN(WizardTest)
#include "tst_wizard.moc"
