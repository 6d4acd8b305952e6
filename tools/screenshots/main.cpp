// SPDX-License-Identifier: MIT
// The screenshot tour: every state a user can see, rendered off screen.
#include "descriptiondlg.h"
#include "extradevicesdlg.h"
#include "instructionsdlg.h"
#include "notsuccesseddlg.h"
#include "successeddlg.h"
#include "ui_vorlane.h"
#include "wizardtitle.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPushButton>
#include <QTextStream>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

class Tour
{
public:
    explicit Tour(const QString &dir) : outDir(dir) {}

    // Shows the window so its children count as visible, then grabs it.
    void shoot(QWidget *window, const QString &name)
    {
        window->show();
        QApplication::processEvents();
        const QString path = outDir.filePath(name + QStringLiteral(".png"));
        if (window->grab().save(path)) {
            out << path << '\n';
        } else {
            err << "cannot write " << path << '\n';
            ++failures;
        }
        out.flush();
        err.flush();
        window->hide();
    }

    int failures = 0;

private:
    QDir outDir;
    QTextStream out{stdout};
    QTextStream err{stderr};
};

void clickButton(QWidget *dialog, const char *name)
{
    if (auto *button = dialog->findChild<QPushButton *>(QLatin1String(name)))
        button->click();
}

// The main window form as the window sets it up after construction:
// fixed size, title, bar range 0..512 and the version row hidden until a
// version is known.
struct MainForm
{
    MainForm()
    {
        ui.setupUi(&window);
        window.setFixedSize(400, 300);
        window.setWindowTitle(wizardWindowTitle());
        ui.progressBar->setRange(0, 512);
        ui.lineEdit_Version->hide();
        ui.label_version->hide();
    }
    QWidget window;
    Ui::Vorlane ui;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The forms are laid out for 96 dpi (9pt = 12px); the offscreen screen
    // reports 100 dpi, which would make every text a pixel taller and wider.
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    // The offscreen platform's default font is 12pt; on an X11 desktop
    // without its own theme Qt uses 9pt "Sans Serif", which is what the
    // widgets without a font sheet (most buttons) show there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));

    const QStringList args = QApplication::arguments();
    const QString dir = args.size() > 1 ? args.at(1) : QStringLiteral(VORLANE_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    Tour tour(dir);

    {
        MainForm m;
        tour.shoot(&m.window, QStringLiteral("main_1_fresh"));
    }
    {
        MainForm m;
        m.ui.lineEdit_Version->setText(QStringLiteral("V1.15"));
        m.ui.lineEdit_Version->show();
        m.ui.label_version->show();
        tour.shoot(&m.window, QStringLiteral("main_2_version_known"));
    }
    {
        MainForm m;
        m.ui.lineEdit_Connect->setText(QStringLiteral("Disconnected"));
        tour.shoot(&m.window, QStringLiteral("main_3_disconnected"));
    }
    {
        MainForm m;
        m.ui.lineEdit_Version->setText(QStringLiteral("V1.15"));
        m.ui.lineEdit_Version->show();
        m.ui.label_version->show();
        m.ui.progressBar->setValue(256);
        tour.shoot(&m.window, QStringLiteral("main_4_progress_256_of_512"));
    }
    {
        MainForm m;
        m.ui.lineEdit_Version->setText(QStringLiteral("V1.15"));
        m.ui.lineEdit_Version->show();
        m.ui.label_version->show();
        m.ui.progressBar->setValue(512);
        tour.shoot(&m.window, QStringLiteral("main_5_progress_full"));
    }

    {
        DescriptionDlg dlg;
        tour.shoot(&dlg, QStringLiteral("dialog_1_description"));
    }
    {
        SuccessedDlg dlg;
        tour.shoot(&dlg, QStringLiteral("dialog_2_successed"));
    }
    {
        NotSuccessedDlg dlg;
        tour.shoot(&dlg, QStringLiteral("dialog_3_notsuccessed"));
    }
    {
        ExtraDevicesDlg dlg;
        tour.shoot(&dlg, QStringLiteral("dialog_4_extradevices"));
    }
    {
        InstructionsDlg dlg;
        tour.shoot(&dlg, QStringLiteral("instructions_page_0"));
        clickButton(&dlg, "pushButton_Next");
        tour.shoot(&dlg, QStringLiteral("instructions_page_1"));
        clickButton(&dlg, "pushButton_Next");
        tour.shoot(&dlg, QStringLiteral("instructions_page_2"));
        // End: the dialog closes with the alternative step 5 selected,
        // which is what the next run opens on.
        clickButton(&dlg, "pushButton_Next");
        tour.shoot(&dlg, QStringLiteral("instructions_after_end"));
    }

    return tour.failures == 0 ? 0 : 1;
}
