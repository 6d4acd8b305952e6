// SPDX-License-Identifier: MIT
#include "wizarddriver.h"
#include "demolog.h"
#include "formgeometry.h"
#include "wizardtitle.h"
#include "xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>

namespace {

// Generous: the program and the virtual X server share a busy machine.
constexpr int StartTimeoutMs = 30000;
constexpr int StepTimeoutMs = 15000;
// Bootloader search, hub walk and 770 exchanges with their latency.
constexpr int UpdateTimeoutMs = 90000;
constexpr int PollTimeoutMs = 8000;
constexpr int EndTimeoutMs = 10000;
constexpr int CheckIntervalMs = 100;
constexpr int SettleIntervalMs = 200;
constexpr int SettleTimeoutMs = 5000;

// Half of the open, 256 writes, 256 selects with 256 read-backs, close.
constexpr int HalfTheUpdate = (1 + 3 * 256 + 1) / 2;

const QSize WindowSize(400, 300);           // main window and connect prompt
const QSize SuccessSize(300, 180);
const QSize NotSuccessfulSize(300, 190);
const QSize InstructionsSize(670, 470);

struct StepFailed
{
    QString message;
};

bool isMainWindow(const XWindow &w)
{
    return !w.dialog && w.geometry.size() == WindowSize;
}

bool isPrompt(const XWindow &w)
{
    return w.dialog && w.geometry.size() == WindowSize;
}

bool isSuccess(const XWindow &w)
{
    return w.dialog && w.geometry.size() == SuccessSize;
}

bool isInstructions(const XWindow &w)
{
    return w.dialog && w.geometry.size() == InstructionsSize;
}

bool nothing(const XWindow &)
{
    return false;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

WizardDriver::WizardDriver(const QString &display, const QString &outputDir, const QString &formsDir,
                           DriverProbes probes)
    : display(display)
    , outputDir(outputDir)
    , formsDir(formsDir)
    , probes(std::move(probes))
{
}

WizardDriver::~WizardDriver()
{
    wait();
}

void WizardDriver::programEnded(int exitCode)
{
    endCode.storeRelease(exitCode);
    ended.storeRelease(1);
}

bool WizardDriver::succeeded() const
{
    QMutexLocker lock(&mutex);
    return ok;
}

QString WizardDriver::failure() const
{
    QMutexLocker lock(&mutex);
    return failureText;
}

QStringList WizardDriver::screenshots() const
{
    QMutexLocker lock(&mutex);
    return shots;
}

void WizardDriver::run()
{
    XSession x(display);
    try {
        if (!x.isConnected())
            fail(x.lastError());
        walk(x);
        QMutexLocker lock(&mutex);
        ok = true;
    } catch (const StepFailed &failed) {
        const QString screen = QDir(outputDir).filePath(QStringLiteral("failure.png"));
        const bool grabbed = x.isConnected() && x.grabScreen(screen);
        QMutexLocker lock(&mutex);
        failureText = failed.message;
        if (grabbed)
            failureText += QStringLiteral(" (the screen at that moment: %1)").arg(screen);
    }
}

void WizardDriver::walk(XSession &x)
{
    const QString prompt = QStringLiteral("dialogs/descriptiondlg.ui");
    const QString mainForm = QStringLiteral("app/vorlane.ui");
    const QString success = QStringLiteral("dialogs/successeddlg.ui");
    const QString instructions = QStringLiteral("dialogs/instructionsdlg.ui");

    XWindow window = waitForWindow(x, QStringLiteral("the connect prompt"), StartTimeoutMs, isPrompt, isMainWindow);
    shoot(x, window, QStringLiteral("01-connect-prompt"));
    click(x, window, prompt, QStringLiteral("Home_OK"));

    window = waitForWindow(x, QStringLiteral("the main window"), StepTimeoutMs, isMainWindow, isPrompt);
    // The version line shows from the first poll after the prompt.
    waitForStatusPolls(2);
    shoot(x, window, QStringLiteral("02-main-window"));

    const int exchangesBefore = probes.bootloaderExchanges();
    click(x, window, mainForm, QStringLiteral("pushButton_Upgrade"));
    waitUntil(QStringLiteral("the update to reach half way"), UpdateTimeoutMs,
              [&] { return probes.bootloaderExchanges() - exchangesBefore >= HalfTheUpdate; });
    // The bar moves on: no waiting for it to settle.
    const QString midway = QDir(outputDir).filePath(QStringLiteral("03-update-in-progress.png"));
    grabInto(x, window, midway);
    {
        QMutexLocker lock(&mutex);
        shots.append(midway);
    }
    say(QStringLiteral("03-update-in-progress.png"));

    window = waitForWindow(x, QStringLiteral("the update successful dialog"), UpdateTimeoutMs,
                           [&](const XWindow &w) {
                               if (w.dialog && w.geometry.size() == NotSuccessfulSize)
                                   fail(QStringLiteral("the update failed: the not-successful dialog came up"));
                               return isSuccess(w);
                           },
                           nothing);
    shoot(x, window, QStringLiteral("04-update-successful"));
    click(x, window, success, QStringLiteral("pushButton"));

    window = waitForWindow(x, QStringLiteral("the calibration instructions"), StepTimeoutMs, isInstructions,
                           [](const XWindow &w) { return isSuccess(w) || isMainWindow(w); });
    QString page = shoot(x, window, QStringLiteral("05-instructions-page-1"));
    click(x, window, instructions, QStringLiteral("pushButton_Next"));
    page = shootChanged(x, window, QStringLiteral("06-instructions-page-2"), page);
    click(x, window, instructions, QStringLiteral("pushButton_Next"));
    shootChanged(x, window, QStringLiteral("07-instructions-page-3"), page);
    click(x, window, instructions, QStringLiteral("pushButton"));

    window = waitForWindow(x, QStringLiteral("the connect prompt for the next controller"), StepTimeoutMs, isPrompt,
                           [](const XWindow &w) { return isInstructions(w) || isMainWindow(w); });
    shoot(x, window, QStringLiteral("08-next-controller-prompt"));
    click(x, window, prompt, QStringLiteral("Home_OK"));

    window = waitForWindow(x, QStringLiteral("the main window, back for the next controller"), StepTimeoutMs,
                           isMainWindow, isPrompt);
    waitForStatusPolls(2);
    shoot(x, window, QStringLiteral("09-ready-for-the-next-controller"));

    if (!x.askToClose(window))
        fail(x.lastError());
    waitUntil(QStringLiteral("the updater to end after its main window was closed"), EndTimeoutMs,
              [&] { return ended.loadAcquire() != 0; });
}

XWindow WizardDriver::waitForWindow(XSession &x, const QString &what, int timeoutMs,
                                    const std::function<bool(const XWindow &)> &wanted,
                                    const std::function<bool(const XWindow &)> &gone)
{
    const QString title = wizardWindowTitle();
    XWindow found;
    waitUntil(what, timeoutMs, [&] {
        const QVector<XWindow> windows = x.windows(title);
        bool seen = false;
        for (const XWindow &w : windows) {
            if (gone(w))
                return false;
            if (!seen && wanted(w)) {
                found = w;
                seen = true;
            }
        }
        return seen;
    });
    return found;
}

void WizardDriver::waitUntil(const QString &what, int timeoutMs, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done())
            return;
        if (ended.loadAcquire()) {
            const int code = endCode.loadAcquire();
            const QString how = code < 0 ? QStringLiteral("the updater crashed or was killed")
                                         : QStringLiteral("the updater ended (exit code %1)").arg(code);
            fail(QStringLiteral("%1 while waiting for %2").arg(how, what));
        }
        if (clock.elapsed() > timeoutMs)
            fail(QStringLiteral("waited %1 s for %2 in vain").arg(timeoutMs / 1000).arg(what));
        msleep(CheckIntervalMs);
    }
}

void WizardDriver::waitForStatusPolls(int count)
{
    const int start = probes.statusPolls();
    waitUntil(QStringLiteral("%1 status polls").arg(count), PollTimeoutMs,
              [&] { return probes.statusPolls() - start >= count; });
}

void WizardDriver::click(XSession &x, const XWindow &window, const QString &uiFile, const QString &button)
{
    QString error;
    const QRect rect = formWidgetRect(QDir(formsDir).filePath(uiFile), button, &error);
    if (rect.isEmpty())
        fail(error);
    if (!x.click(window, rect.center()))
        fail(x.lastError());
}

void WizardDriver::grabInto(XSession &x, const XWindow &window, const QString &path)
{
    if (!x.grab(window, path))
        fail(x.lastError());
}

QString WizardDriver::shoot(XSession &x, const XWindow &window, const QString &name)
{
    return shootChanged(x, window, name, QString());
}

QString WizardDriver::shootChanged(XSession &x, const XWindow &window, const QString &name, const QString &previous)
{
    const QDir dir(outputDir);
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const QString candidate = dir.filePath(name + QStringLiteral(".next.png"));
    const QByteArray before = previous.isEmpty() ? QByteArray() : contents(previous);

    grabInto(x, window, path);
    QByteArray shown = contents(path);
    QElapsedTimer clock;
    clock.start();
    // Settled: two pictures in a row alike, and unlike the one before.
    for (;;) {
        msleep(SettleIntervalMs);
        grabInto(x, window, candidate);
        const QByteArray next = contents(candidate);
        QFile::remove(path);
        QFile::rename(candidate, path);
        if (next == shown && next != before)
            break;
        shown = next;
        if (clock.elapsed() > SettleTimeoutMs) {
            fail(before.isEmpty() || shown != before
                     ? QStringLiteral("%1 kept changing").arg(name)
                     : QStringLiteral("%1 did not come: the window did not change").arg(name));
        }
    }
    {
        QMutexLocker lock(&mutex);
        shots.append(path);
    }
    say(name + QStringLiteral(".png"));
    return path;
}

void WizardDriver::fail(const QString &message)
{
    throw StepFailed{message};
}
