// SPDX-License-Identifier: MIT
// The screenshot tour: every state a user can see, taken off screen from
// the real window and its dialogs, driven as a user would over the
// simulated controller, at the display's scale as the program sets it up.
// Runs under umockdev-wrapper:
//   umockdev-wrapper vorlane_screenshots [output folder]
// Beside the pictures it writes what it measured of each window:
//   windows.tsv  name, picture size, the window's size on the screen (both
//                in device pixels), its size in the program's own pixels
//   texts.tsv    name, widget, fits or cut, device pixels beyond the box,
//                the text's ink, its box, the widget above it, the text
//                (rectangles in the window's own pixels)
#include "displayscaling.h"
#include "handleupgrade.h"
#include "modaldriver.h"
#include "simmachine.h"
#include "simtestbed.h"
#include "textfit.h"
#include "vorlane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

constexpr quint8 InstalledVersion = 110;
constexpr int HalfWay = 256;
constexpr int Full = 512;
constexpr int StepLimitMs = 30000;
constexpr int TourLimitMs = 90000;
constexpr int WatchIntervalMs = 100;
// The engine's time-out box comes on the tick whose count is this.
constexpr int LastSearchTickForTour = 100;

class Tour
{
public:
    explicit Tour(const QString &dir)
        : outDir(dir)
        , windowsFile(outDir.filePath(QStringLiteral("windows.tsv")))
        , textsFile(outDir.filePath(QStringLiteral("texts.tsv")))
    {
        if (!windowsFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
            || !textsFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            fail(QStringLiteral("cannot write the reports in ") + outDir.path());
        windowsOut.setDevice(&windowsFile);
        textsOut.setDevice(&textsFile);
    }

    // A window on screen is taken as it is: hiding a dialog would end its
    // modal run. One that is not is shown for the picture, so that its
    // children count as visible, and hidden again.
    void shoot(QWidget *window, const QString &name)
    {
        const bool wasVisible = window->isVisible();
        if (!wasVisible) {
            window->show();
            QApplication::processEvents();
        }
        const QString path = outDir.filePath(name + QStringLiteral(".png"));
        // Which button has the keyboard focus, and with it which one a
        // dialog marks as its default, depends on when the window system
        // activated the window: it changes from one run to the next. The
        // picture is taken without either.
        QWidget *focused = window->focusWidget();
        if (focused)
            focused->clearFocus();
        QList<QPushButton *> defaults;
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            if (button->isDefault()) {
                button->setDefault(false);
                defaults << button;
            }
        }
        const QPixmap picture = window->grab();
        for (QPushButton *button : defaults)
            button->setDefault(true);
        if (focused)
            focused->setFocus();
        if (picture.save(path)) {
            out << path << '\n';
        } else {
            fail(QStringLiteral("cannot write ") + path);
        }
        out.flush();
        measure(window, name, picture.size());
        if (!wasVisible)
            window->hide();
    }

    void fail(const QString &what)
    {
        err << what << '\n';
        err.flush();
        ++failures;
    }

    // Turns the event loop until the condition holds; false, and a failure
    // noted, when it does not in time.
    bool waitFor(const std::function<bool()> &condition, const QString &what)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition()) {
            if (elapsed.elapsed() > StepLimitMs) {
                fail(QStringLiteral("not on screen in time: ") + what);
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    int failures = 0;

private:
    // The window's size as the screen has it, asked of the window system.
    void measure(QWidget *window, const QString &name, QSize picture)
    {
        const QSize onScreen = window->screen()->grabWindow(window->winId()).size();
        windowsOut << name << '\t' << size(picture) << '\t' << size(onScreen) << '\t' << size(window->size()) << '\n';
        windowsOut.flush();
        for (const TextFit &fit : measureTexts(window)) {
            QString text = fit.text;
            text.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\t'), QLatin1Char(' '));
            textsOut << name << '\t' << fit.widget << '\t' << (fit.fits() ? "fits" : "cut") << '\t' << fit.overflow()
                     << '\t' << rect(fit.ink) << '\t' << rect(fit.box) << '\t' << fit.coveredBy << '\t' << text << '\n';
        }
        textsOut.flush();
    }

    static QString size(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }
    static QString rect(const QRectF &r)
    {
        return QStringLiteral("%1,%2,%3x%4").arg(r.x(), 0, 'f', 1).arg(r.y(), 0, 'f', 1).arg(r.width(), 0, 'f', 1).arg(r.height(), 0, 'f', 1);
    }

    QDir outDir;
    QFile windowsFile;
    QFile textsFile;
    QTextStream windowsOut;
    QTextStream textsOut;
    QTextStream out{stdout};
    QTextStream err{stderr};
};

// A top-level window of the program's by class; the window holds its
// dialogs as parentless members.
QWidget *topLevel(const char *className)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits(className))
            return top;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The forms are laid out for 96 dpi (9pt = 12px); the offscreen screen
    // reports 100 dpi, which would make every text a pixel taller and wider.
    // On a real display its own dpi counts.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    setUpDisplayScaling();
    QApplication app(argc, argv);
    // The offscreen platform's default font is 12pt; on an X11 desktop
    // without its own theme Qt uses 9pt "Sans Serif", which is what the
    // widgets without a font sheet (most buttons) show there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    if (!SimTestbed::inMockEnvironment()) {
        std::fprintf(stderr, "vorlane_screenshots: run me under umockdev-wrapper\n");
        return 2;
    }

    const QStringList args = QApplication::arguments();
    const QString dir = args.size() > 1 ? args.at(1) : QStringLiteral(VORLANE_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    Tour tour(dir);
    SimMachine machine(InstalledVersion);
    ModalDriver driver;

    // A dialog the driver cannot answer stays open, and the click that
    // opened it never returns: give up there and say why.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        QString stuck = driver.error();
        if (stuck.isEmpty() && sinceStart.elapsed() > TourLimitMs)
            stuck = QStringLiteral("the tour did not end in time; %1 dialog steps left").arg(driver.pending());
        if (!stuck.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(stuck));
            std::exit(1);
        }
    });
    watchdog.start(WatchIntervalMs);
    auto shootDialog = [&tour](const QString &name) { return [&tour, name](QDialog *d) { tour.shoot(d, name); }; };

    // No controller yet: the prompt at start, then the window before its
    // first poll and once the poll found nothing.
    driver.add(QStringLiteral("DescriptionDlg"), QStringLiteral("Home_OK"), shootDialog(QStringLiteral("dialog_1_description")));
    Vorlane window;
    auto *status = window.findChild<QLineEdit *>(QStringLiteral("lineEdit_Connect"));
    auto *version = window.findChild<QLineEdit *>(QStringLiteral("lineEdit_Version"));
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *update = window.findChild<QAbstractButton *>(QStringLiteral("pushButton_Upgrade"));
    if (!status || !version || !bar || !update || !window.isVisible()) {
        std::fprintf(stderr, "the window did not come up as expected\n");
        return 1;
    }
    tour.shoot(&window, QStringLiteral("main_1_fresh"));
    if (tour.waitFor([&] { return status->text() == QLatin1String("Disconnected"); }, QStringLiteral("Disconnected")))
        tour.shoot(&window, QStringLiteral("main_3_disconnected"));

    // Update with nothing attached.
    driver.add(QStringLiteral("NotSuccessedDlg"), QStringLiteral("pushButton"), shootDialog(QStringLiteral("dialog_3_notsuccessed")));
    update->click();
    tour.waitFor([&] { return driver.finished(); }, QStringLiteral("the not-successful dialog"));

    // The engine's own box when its search for the bootloader gives up:
    // an engine of the tour's, one tick before that, with nothing attached.
    {
        HandleUpgrade engine;
        driver.add(QStringLiteral("QMessageBox"), ModalDriver::Close, shootDialog(QStringLiteral("timeout_box")));
        const int counted = searchCount;
        searchCount = LastSearchTickForTour;
        engine.searchDevice();
        tour.waitFor([&] { return driver.finished(); }, QStringLiteral("the time-out box"));
        searchCount = counted;
    }

    // The controller plugged in: its version, then an update run, taken
    // half way and full from inside the run, and the dialogs that follow
    // up to End on the last instructions page.
    machine.plugInController();
    if (tour.waitFor([&] { return version->isVisible(); }, QStringLiteral("the controller's version")))
        tour.shoot(&window, QStringLiteral("main_2_version_known"));
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (value == HalfWay)
            tour.shoot(&window, QStringLiteral("main_4_progress_256_of_512"));
        else if (value == Full)
            tour.shoot(&window, QStringLiteral("main_5_progress_full"));
    });
    driver.add(QStringLiteral("SuccessedDlg"), QStringLiteral("pushButton"), shootDialog(QStringLiteral("dialog_2_successed")));
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"), shootDialog(QStringLiteral("instructions_page_0")));
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"), shootDialog(QStringLiteral("instructions_page_1")));
    driver.add(QStringLiteral("InstructionsDlg"), QStringLiteral("pushButton_Next"), shootDialog(QStringLiteral("instructions_page_2")));
    update->click();
    tour.waitFor([&] { return driver.finished() && !DialogWatch::anyDialogVisible(); }, QStringLiteral("the update and the instructions"));
    if (!driver.error().isEmpty())
        tour.fail(driver.error());

    // End leaves the instructions on the alternative step 5, which is what
    // a next run would open on; the warning about other controllers is
    // built with the window but no flow shows it.
    for (const auto &[className, name] : {std::pair{"InstructionsDlg", "instructions_after_end"},
                                          std::pair{"ExtraDevicesDlg", "dialog_4_extradevices"}}) {
        if (QWidget *dialog = topLevel(className))
            tour.shoot(dialog, QString::fromLatin1(name));
        else
            tour.fail(QStringLiteral("no dialog ") + QString::fromLatin1(className));
    }

    return tour.failures == 0 ? 0 : 1;
}
