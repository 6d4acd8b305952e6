// SPDX-License-Identifier: MIT
// The real vorlane binary on a virtual X server inside the guest, as root,
// walked through its wizard from the outside while the kernel's own USB
// stack (vhci-hcd, usbhid, hidraw, usbfs, udev) carries whatever devices
// each scenario plugs in.

#include "systemreport.h"
#include "updateronscreen.h"

#include <QTest>

using namespace WizardWindows;

namespace {

// Software emulation: everything is several times slower than on a desktop.
constexpr int StartTimeoutMs = 40000;
constexpr int StepTimeoutMs = 20000;
constexpr int EndTimeoutMs = 15000;
constexpr int RunLimitMs = 150000;
// The status poll's interval: two of them and the window shows the latest.
constexpr unsigned long TwoPollsMs = 2 * 1000 + 500;

const QString PromptOk = QStringLiteral("Home_OK");
const QString UpdateButton = QStringLiteral("pushButton_Upgrade");
const QString DialogButton = QStringLiteral("pushButton");

// The connect prompt answered: the main window, once it shows the polls'
// view of the bus.
XWindow throughThePrompt(WizardWalk &walk, const QString &name)
{
    XWindow window = walk.waitForWindow(QStringLiteral("the connect prompt"), StartTimeoutMs, isPrompt, isMainWindow);
    walk.shoot(window, name + QStringLiteral("-1-connect-prompt"));
    walk.click(window, PromptForm, PromptOk);
    window = walk.waitForWindow(QStringLiteral("the main window"), StepTimeoutMs, isMainWindow, isPrompt);
    QThread::msleep(TwoPollsMs);
    walk.shoot(window, name + QStringLiteral("-2-main-window"));
    return window;
}

void closeTheUpdater(WizardWalk &walk, const XWindow &mainWindow)
{
    walk.askToClose(mainWindow);
    walk.waitUntil(QStringLiteral("the updater to end after its main window was closed"), EndTimeoutMs,
                   [&] { return walk.hasEnded(); });
}

int count(const QVector<XWindow> &windows, bool (*kind)(const XWindow &))
{
    return int(std::count_if(windows.begin(), windows.end(), kind));
}

} // namespace

class TestWizardScenarios : public QObject
{
    Q_OBJECT

private slots:
    void init() { clock.start(); }
    void cleanup() { clock.finish(lastFailure); lastFailure.clear(); }

    // No controller: Update gives the not-successful dialog, once, and the
    // main window stays for another try.
    void absent()
    {
        const UpdaterRun run = screen.run(QStringLiteral("absent"), [](WizardWalk &walk) {
            const XWindow mainWindow = throughThePrompt(walk, QStringLiteral("absent"));
            walk.click(mainWindow, MainForm, UpdateButton);
            const XWindow dialog = walk.waitForWindow(QStringLiteral("the not-successful dialog"), StepTimeoutMs,
                                                      isNotSuccessful, isSuccess);
            walk.shoot(dialog, QStringLiteral("absent-3-not-successful"));
            const int dialogs = count(walk.windows(), isNotSuccessful);
            if (dialogs != 1)
                walk.fail(QStringLiteral("%1 not-successful dialogs on screen").arg(dialogs));
            walk.click(dialog, NotSuccessfulForm, DialogButton);
            walk.waitForWindow(QStringLiteral("the main window without the dialog"), StepTimeoutMs, isMainWindow,
                               [](const XWindow &w) { return !isMainWindow(w); });
            closeTheUpdater(walk, mainWindow);
        }, RunLimitMs);
        check(run);
    }

private:
    // The walk came through and the updater ended by itself, cleanly.
    void check(const UpdaterRun &run)
    {
        lastFailure = run.walked ? QString() : run.failure;
        QVERIFY2(run.walked, qPrintable(run.failure));
        QVERIFY2(run.ended, "the updater was still running after the walk");
        QCOMPARE(run.exitCode, 0);
    }

    SystemCaseClock clock{QStringLiteral("wizard")};
    UpdaterOnScreen screen{SystemReport::artifactsDir()};
    QString lastFailure;
};

QTEST_GUILESS_MAIN(TestWizardScenarios)
#include "tst_wizardscenarios.moc"
