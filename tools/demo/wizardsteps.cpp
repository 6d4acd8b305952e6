// SPDX-License-Identifier: MIT
#include "wizardsteps.h"

#include <algorithm>

using namespace WizardWindows;

// The walk is held by reference and must outlive these steps; the limits are copied into a const
// member.
WizardSteps::WizardSteps(WizardWalk &walk, const StepLimits &limits)
    : walk(walk)
    , stepLimits(limits)
{
}

XWindow WizardSteps::throughThePrompt(const QString &name)
{
    // A main window on screen counts as gone, so the prompt is not taken as found while one is up;
    // the wait keeps polling until the start limit runs out.
    XWindow window = walk.waitForWindow(QStringLiteral("the connect prompt"), stepLimits.start, isPrompt, isMainWindow);
    walk.shoot(window, name + QStringLiteral("-1-connect-prompt"));
    walk.click(window, PromptOk);
    // The prompt still being listed holds this wait off, so the window returned is the main window
    // with the prompt already closed.
    window = walk.waitForWindow(QStringLiteral("the main window"), stepLimits.step, isMainWindow, isPrompt);
    // Sleeping past two status polls lets the picture show the polled view of the bus rather than
    // the window's first paint.
    QThread::msleep(TwoPollsMs);
    walk.shoot(window, name + QStringLiteral("-2-main-window"));
    return window;
}

XWindow WizardSteps::updateEndsIn(const XWindow &mainWindow, const WizardWalk::Wanted &wanted,
                                  const WizardWalk::Wanted &other, const QString &what)
{
    walk.click(mainWindow, UpdateButton);
    // The lambda runs for each listed window up to the first wanted one. A dialog of the other
    // kind met in that span fails the walk at once. With nothing as gone, no window holds the wait
    // off.
    return walk.waitForWindow(what, stepLimits.update, [&](const XWindow &w) {
        if (other(w))
            walk.fail(QStringLiteral("the wrong dialog came while waiting for %1").arg(what));
        return wanted(w);
    }, nothing);
}

void WizardSteps::acknowledge(const XWindow &dialog, const FormButton &button)
{
    walk.click(dialog, button);
    // Done only when the main window is up and no other window with the wizard's title is listed,
    // whichever window that is.
    walk.waitForWindow(QStringLiteral("the main window without the dialog"), stepLimits.step, isMainWindow,
                       [](const XWindow &w) { return !isMainWindow(w); });
}

void WizardSteps::acknowledgeTheOnlyFailure(const XWindow &dialog, const QString &name)
{
    walk.shoot(dialog, name + QStringLiteral("-3-not-successful"));
    // Counted right after the picture: none or two and more fails the walk before the button is
    // pressed.
    const int dialogs = onScreen(isNotSuccessful);
    if (dialogs != 1)
        walk.fail(QStringLiteral("%1 not-successful dialogs on screen").arg(dialogs));
    acknowledge(dialog, NotSuccessfulOk);
}

QString WizardSteps::noSecondFailure(const XWindow &mainWindow, const QString &name)
{
    // The wait gives a repeated failure two polls to open its dialog before the count below.
    QThread::msleep(TwoPollsMs);
    const QString picture = walk.shoot(mainWindow, name + QStringLiteral("-4-disconnected"));
    if (onScreen(isNotSuccessful) != 0)
        walk.fail(QStringLiteral("a second not-successful dialog came"));
    return picture;
}

void WizardSteps::dismiss(const XWindow &dialog)
{
    // Same ending as acknowledge, but the dialog gets a close request instead of a click on its
    // button.
    walk.askToClose(dialog);
    walk.waitForWindow(QStringLiteral("the main window without the dialog"), stepLimits.step, isMainWindow,
                       [](const XWindow &w) { return !isMainWindow(w); });
}

XWindow WizardSteps::calibrateAndGoAgain(const XWindow &successDialog, const QString &name, int firstPicture)
{
    // Numbers pictures from firstPicture on: with name "a" and firstPicture 5, offset 2 gives
    // "a-7-calibration-page-3".
    const auto picture = [&](int offset, const char *what) {
        return QStringLiteral("%1-%2-%3").arg(name).arg(firstPicture + offset).arg(QLatin1String(what));
    };
    walk.click(successDialog, SuccessOk);
    const XWindow pages = walk.waitForWindow(QStringLiteral("the calibration instructions"), stepLimits.step,
                                             isInstructions,
                                             [](const XWindow &w) { return isSuccess(w) || isMainWindow(w); });
    // page keeps the latest picture's path, so each later page must differ from the one before it
    // or shootChanged fails the walk.
    QString page = walk.shoot(pages, picture(0, "calibration-page-1"));
    walk.click(pages, NextPage);
    page = walk.shootChanged(pages, picture(1, "calibration-page-2"), page);
    walk.click(pages, NextPage);
    walk.shootChanged(pages, picture(2, "calibration-page-3"), page);
    walk.click(pages, AnotherController);

    // The instructions or the main window still being listed holds this wait off, so the prompt is
    // taken only once the pages have closed.
    const XWindow prompt = walk.waitForWindow(QStringLiteral("the prompt for the next controller"), stepLimits.step,
                                              isPrompt,
                                              [](const XWindow &w) { return isInstructions(w) || isMainWindow(w); });
    walk.shoot(prompt, picture(3, "next-controller-prompt"));
    walk.click(prompt, PromptOk);
    const XWindow again = walk.waitForWindow(QStringLiteral("the main window for the next controller"),
                                             stepLimits.step, isMainWindow, isPrompt);
    walk.shoot(again, picture(4, "ready-for-the-next-controller"));
    return again;
}

void WizardSteps::closeTheUpdater(const XWindow &mainWindow)
{
    walk.askToClose(mainWindow);
    walk.waitUntil(QStringLiteral("the updater to end after its main window was closed"), stepLimits.end,
                   [&] { return walk.hasEnded(); });
}

// Only windows with the wizard's title are listed; kind then filters that list.
int WizardSteps::onScreen(const WizardWalk::Wanted &kind)
{
    const QVector<XWindow> windows = walk.windows();
    return int(std::count_if(windows.begin(), windows.end(), kind));
}
