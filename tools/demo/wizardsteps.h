// SPDX-License-Identifier: MIT
#ifndef WIZARDSTEPS_H
#define WIZARDSTEPS_H

// The steps every walk through the wizard takes, for the walk's thread:
// through the connect prompt, Update to the dialog the run ends in, a result
// dialog answered or closed, the calibration pages to the prompt for the
// next controller, the updater closed. Each ends the walk on failure, as
// WizardWalk's tools do. How long a step may take depends on where the
// updater runs (software emulation, Wine), so the limits are given.

#include "wizardwalk.h"

#include <QString>

// How long each kind of step may take, in milliseconds.
struct StepLimits
{
    int start = 0;   // the program started to its connect prompt
    int step = 0;    // a click to the window it brings
    int update = 0;  // Update pressed to the dialog the run ends in
    int end = 0;     // the main window closed to the program's end
};

class WizardSteps
{
public:
    // The status poll's interval is two seconds: after this long the main
    // window shows the latest poll's view of the bus.
    static constexpr unsigned long TwoPollsMs = 2 * 1000 + 500;

    WizardSteps(WizardWalk &walk, const StepLimits &limits);

    const StepLimits &limits() const { return stepLimits; }

    // The connect prompt answered: the main window, once it shows the polls'
    // view of the bus. Pictures name-1-connect-prompt, name-2-main-window.
    XWindow throughThePrompt(const QString &name);

    // Update pressed: the dialog the run ends in; the other kind of dialog
    // coming first fails the walk.
    XWindow updateEndsIn(const XWindow &mainWindow, const WizardWalk::Wanted &wanted,
                         const WizardWalk::Wanted &other, const QString &what);

    // The result dialog answered with its button: the
    // main window, now alone on screen.
    void acknowledge(const XWindow &dialog, const WizardWindows::FormButton &button);

    // The not-successful dialog, the only one on screen, answered.
    // Picture name-3-not-successful.
    void acknowledgeTheOnlyFailure(const XWindow &dialog, const QString &name);

    // Two polls after a failure was answered: the main window, with no
    // second failure dialog come. Picture name-4-disconnected, returned.
    QString noSecondFailure(const XWindow &mainWindow, const QString &name);

    // The result dialog closed with its title-bar button instead.
    void dismiss(const XWindow &dialog);

    // From the success dialog: its button, the three calibration pages in
    // turn (each unlike the one before), "another controller", the prompt
    // answered; the main window for the next controller. Pictures
    // name-N-calibration-page-1..3, name-(N+3)-next-controller-prompt,
    // name-(N+4)-ready-for-the-next-controller.
    XWindow calibrateAndGoAgain(const XWindow &successDialog, const QString &name, int firstPicture);

    // The main window closed: the updater ends by itself.
    void closeTheUpdater(const XWindow &mainWindow);

    // How many windows of a kind are on screen now.
    int onScreen(const WizardWalk::Wanted &kind);

private:
    WizardWalk &walk;
    const StepLimits stepLimits;
};

#endif // WIZARDSTEPS_H
