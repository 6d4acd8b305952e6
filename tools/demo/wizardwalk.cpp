// SPDX-License-Identifier: MIT
#include "wizardwalk.h"
#include "demolog.h"
#include "formgeometry.h"
#include "wizardtitle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>

namespace {

// How often waitUntil checks its condition, the updater's end and the time limit.
constexpr int CheckIntervalMs = 100;
// shootChanged grabs again after this pause and fails if the window has not settled within the
// timeout.
constexpr int SettleIntervalMs = 200;
constexpr int SettleTimeoutMs = 5000;

// Window kinds are told apart only by these exact sizes; the main window and the prompt share one
// and differ only in the dialog flag.
const QSize WindowSize(400, 300);           // main window and connect prompt
const QSize SuccessSize(300, 180);
const QSize NotSuccessfulSize(300, 190);
const QSize InstructionsSize(670, 470);

// Thrown by fail and caught only in run, so a failure anywhere in a step unwinds the whole walk.
struct StepFailed
{
    QString message;
};

// An unreadable file gives an empty array, which compares equal to any other empty read.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A window mapped but not painted yet shows one colour all over; under
// load that can outlast two pictures in a row.
bool unpainted(const QString &path)
{
    // A picture that cannot be loaded counts as unpainted, which keeps shootChanged from settling
    // on it.
    const QImage image(path);
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

namespace WizardWindows {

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

bool isNotSuccessful(const XWindow &w)
{
    return w.dialog && w.geometry.size() == NotSuccessfulSize;
}

bool isInstructions(const XWindow &w)
{
    return w.dialog && w.geometry.size() == InstructionsSize;
}

// For the gone argument of waitForWindow when no window should hold the wait off.
bool nothing(const XWindow &)
{
    return false;
}

// Paths relative to formsDir; click joins them to find the form file.
constexpr char PromptForm[] = "dialogs/descriptiondlg.ui";
constexpr char MainForm[] = "app/vorlane.ui";
constexpr char SuccessForm[] = "dialogs/successeddlg.ui";
constexpr char NotSuccessfulForm[] = "dialogs/notsuccesseddlg.ui";
constexpr char InstructionsForm[] = "dialogs/instructionsdlg.ui";
constexpr char ExtraDevicesForm[] = "dialogs/extradevicesdlg.ui";

// Each name is a widget's object name in its form, looked up by formWidgetRect to find where to
// click.
const FormButton PromptOk{PromptForm, "Home_OK"};
const FormButton UpdateButton{MainForm, "pushButton_Upgrade"};
const FormButton SuccessOk{SuccessForm, "pushButton"};
const FormButton NotSuccessfulOk{NotSuccessfulForm, "pushButton"};
const FormButton ExtraDevicesOk{ExtraDevicesForm, "pushButton"};
const FormButton NextPage{InstructionsForm, "pushButton_Next"};
const FormButton AnotherController{InstructionsForm, "pushButton"};

} // namespace WizardWindows

WizardWalk::WizardWalk(const QString &display, const QString &outputDir, const QString &formsDir, Steps steps)
    : display(display)
    , outputDir(outputDir)
    , formsDir(formsDir)
    , steps(std::move(steps))
{
}

WizardWalk::~WizardWalk()
{
    // Destruction waits for run to return, since the walk's thread still uses the members.
    wait();
}

void WizardWalk::programEnded(int exitCode)
{
    // The code is stored before the flag, both with release, so a waitUntil that sees the flag
    // with acquire also sees the code.
    endCode.storeRelease(exitCode);
    ended.storeRelease(1);
}

bool WizardWalk::succeeded() const
{
    QMutexLocker lock(&mutex);
    return ok;
}

QString WizardWalk::failure() const
{
    QMutexLocker lock(&mutex);
    return failureText;
}

QStringList WizardWalk::screenshots() const
{
    QMutexLocker lock(&mutex);
    return shots;
}

void WizardWalk::run()
{
    sinceStart.start();
    XSession session(display);
    // x points at the session on run's stack and is reset before run returns, so the steps' tools
    // work only while walk runs on this thread.
    x = &session;
    try {
        // fail throws, so a failed connection skips walk and goes straight to the catch.
        if (!session.isConnected())
            fail(session.lastError());
        walk();
        QMutexLocker lock(&mutex);
        // Reached only when walk returned without throwing.
        ok = true;
    } catch (const StepFailed &failed) {
        const QString screen = QDir(outputDir).filePath(QStringLiteral("failure.png"));
        // The screen picture is best effort; if it cannot be taken, the message is kept without
        // its path.
        const bool grabbed = session.isConnected() && session.grabScreen(screen);
        QMutexLocker lock(&mutex);
        failureText = failed.message;
        if (grabbed)
            failureText += QStringLiteral(" (the screen at that moment: %1)").arg(screen);
    }
    x = nullptr;
}

void WizardWalk::walk()
{
    // With an empty Steps and no override of walk, the walk succeeds having done nothing.
    if (steps)
        steps(*this);
}

QVector<XWindow> WizardWalk::windows()
{
    return x->windows(wizardWindowTitle());
}

XWindow WizardWalk::waitForWindow(const QString &what, int timeoutMs, const Wanted &wanted, const Wanted &gone)
{
    XWindow found;
    // Windows are listed afresh on each check. Any gone window makes the check fail even after a
    // wanted one was seen. Of the wanted ones, the first in list order is kept.
    waitUntil(what, timeoutMs, [&] {
        bool seen = false;
        for (const XWindow &w : windows()) {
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

void WizardWalk::waitUntil(const QString &what, int timeoutMs, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The condition is checked before the end and the time limit, so a condition met on the
        // last check still counts.
        if (done())
            return;
        // An ended updater fails the wait at once rather than at the time limit; a negative code
        // is reported as a crash or kill.
        if (ended.loadAcquire()) {
            const int code = endCode.loadAcquire();
            const QString how = code < 0 ? QStringLiteral("the updater crashed or was killed")
                                         : QStringLiteral("the updater ended (exit code %1)").arg(code);
            fail(QStringLiteral("%1 while waiting for %2").arg(how, what));
        }
        // A limit of 30000 ms is reported as "waited 30 s".
        if (clock.elapsed() > timeoutMs)
            fail(QStringLiteral("waited %1 s for %2 in vain").arg(timeoutMs / 1000.0).arg(what));
        msleep(CheckIntervalMs);
    }
}

void WizardWalk::click(const XWindow &window, const QString &uiFile, const QString &button)
{
    QString error;
    // An empty rectangle means the button was not found, with the reason in error. Its centre is
    // relative to the window; XSession::click adds the window's top-left.
    const QRect rect = formWidgetRect(QDir(formsDir).filePath(uiFile), button, &error);
    if (rect.isEmpty())
        fail(error);
    if (!x->click(window, rect.center()))
        fail(x->lastError());
}

void WizardWalk::click(const XWindow &window, const WizardWindows::FormButton &button)
{
    click(window, QLatin1String(button.form), QLatin1String(button.name));
}

void WizardWalk::askToClose(const XWindow &window)
{
    if (!x->askToClose(window))
        fail(x->lastError());
}

void WizardWalk::moveTo(const XWindow &window, QPoint topLeft)
{
    if (!x->move(window, topLeft))
        fail(x->lastError());
}

void WizardWalk::grabInto(const XWindow &window, const QString &path)
{
    if (!x->grab(window, path))
        fail(x->lastError());
}

void WizardWalk::addShot(const QString &path)
{
    {
        QMutexLocker lock(&mutex);
        shots.append(path);
    }
    // Logs e.g. "x-2-main-window.png (12.3 s into the walk)", with one decimal.
    say(QStringLiteral("%1 (%2 s into the walk)").arg(QFileInfo(path).fileName()).arg(sinceStart.elapsed() / 1000.0, 0, 'f', 1));
}

QString WizardWalk::grab(const XWindow &window, const QString &name)
{
    // One picture, with no wait for the window to settle.
    const QString path = QDir(outputDir).filePath(name + QStringLiteral(".png"));
    grabInto(window, path);
    addShot(path);
    return path;
}

QString WizardWalk::shoot(const XWindow &window, const QString &name)
{
    return shootChanged(window, name, QString());
}

QString WizardWalk::shootChanged(const XWindow &window, const QString &name, const QString &previous)
{
    const QDir dir(outputDir);
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const QString candidate = dir.filePath(name + QStringLiteral(".next.png"));
    // With no previous picture, before is empty and any non-empty grab counts as unlike it.
    const QByteArray before = previous.isEmpty() ? QByteArray() : contents(previous);

    grabInto(window, path);
    QByteArray shown = contents(path);
    QElapsedTimer clock;
    clock.start();
    // Settled: two pictures in a row alike, and unlike the one before.
    for (;;) {
        msleep(SettleIntervalMs);
        grabInto(window, candidate);
        const QByteArray next = contents(candidate);
        // The candidate replaces the picture at path each round, so path always holds the latest
        // grab.
        QFile::remove(path);
        QFile::rename(candidate, path);
        // Settled means this grab matches the one before it, differs from previous and is not one
        // colour all over.
        if (next == shown && next != before && !unpainted(path))
            break;
        shown = next;
        // The message names the cause: still one colour is never painted; no previous, or a last
        // grab unlike it, is kept changing; a last grab equal to previous means the window did not
        // change.
        if (clock.elapsed() > SettleTimeoutMs) {
            fail(unpainted(path) ? QStringLiteral("%1 was never painted").arg(name)
                 : before.isEmpty() || shown != before
                     ? QStringLiteral("%1 kept changing").arg(name)
                     : QStringLiteral("%1 did not come: the window did not change").arg(name));
        }
    }
    addShot(path);
    return path;
}

void WizardWalk::fail(const QString &message)
{
    // Unwinds to the catch in run, which records the message.
    throw StepFailed{message};
}
