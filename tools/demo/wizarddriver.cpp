// SPDX-License-Identifier: MIT
#include "wizarddriver.h"
#include "wizardsteps.h"

using namespace WizardWindows;

namespace {

// Generous: the program and the virtual X server share a busy machine. The
// update: bootloader search, hub walk and 770 exchanges with their latency.
constexpr StepLimits Limits{30000, 15000, 90000, 10000};
// The time allowed for the requested number of status polls to arrive.
constexpr int PollTimeoutMs = 8000;

// Half of the open, 256 writes, 256 selects with 256 read-backs, close.
constexpr int HalfTheUpdate = (1 + 3 * 256 + 1) / 2;

} // namespace

WizardDriver::WizardDriver(const QString &display, const QString &outputDir, const QString &formsDir,
                           DriverProbes probes)
    : WizardWalk(display, outputDir, formsDir)
    , probes(std::move(probes))
{
}

// The steps must run in this order, since each click leads to the window the next step waits for;
// any wait that runs out ends the walk with that step's description.
void WizardDriver::walk()
{
    XWindow window = waitForWindow(QStringLiteral("the connect prompt"), Limits.start, isPrompt, isMainWindow);
    shoot(window, QStringLiteral("01-connect-prompt"));
    click(window, PromptOk);

    window = waitForWindow(QStringLiteral("the main window"), Limits.step, isMainWindow, isPrompt);
    // The version line shows from the first poll after the prompt.
    waitForStatusPolls(2);
    shoot(window, QStringLiteral("02-main-window"));

    // Only exchanges after this count are compared, so the threshold is (1 + 3 * 256 + 1) / 2 =
    // 385 exchanges of this update.
    const int exchangesBefore = probes.bootloaderExchanges();
    click(window, UpdateButton);
    waitUntil(QStringLiteral("the update to reach half way"), Limits.update,
              [&] { return probes.bootloaderExchanges() - exchangesBefore >= HalfTheUpdate; });
    // The bar moves on: no waiting for it to settle.
    grab(window, QStringLiteral("03-update-in-progress"));

    window = waitForWindow(QStringLiteral("the update successful dialog"), Limits.update,
                           [&](const XWindow &w) {
                               // Failing here ends the walk at once instead of waiting out the
                               // whole update limit.
                               if (isNotSuccessful(w))
                                   fail(QStringLiteral("the update failed: the not-successful dialog came up"));
                               return isSuccess(w);
                           },
                           nothing);
    shoot(window, QStringLiteral("04-update-successful"));
    click(window, SuccessOk);

    window = waitForWindow(QStringLiteral("the calibration instructions"), Limits.step, isInstructions,
                           [](const XWindow &w) { return isSuccess(w) || isMainWindow(w); });
    // Each shootChanged gets the previous page's picture, so a page is shot only once it differs
    // from the one before.
    QString page = shoot(window, QStringLiteral("05-instructions-page-1"));
    click(window, NextPage);
    page = shootChanged(window, QStringLiteral("06-instructions-page-2"), page);
    click(window, NextPage);
    shootChanged(window, QStringLiteral("07-instructions-page-3"), page);
    click(window, AnotherController);

    window = waitForWindow(QStringLiteral("the connect prompt for the next controller"), Limits.step, isPrompt,
                           [](const XWindow &w) { return isInstructions(w) || isMainWindow(w); });
    shoot(window, QStringLiteral("08-next-controller-prompt"));
    click(window, PromptOk);

    window = waitForWindow(QStringLiteral("the main window, back for the next controller"), Limits.step,
                           isMainWindow, isPrompt);
    waitForStatusPolls(2);
    shoot(window, QStringLiteral("09-ready-for-the-next-controller"));

    // The closing steps are shared with WizardSteps, under the same limits.
    WizardSteps(*this, Limits).closeTheUpdater(window);
}

// Polls are counted from the value at the call, so polls from before the call do not count toward
// count.
void WizardDriver::waitForStatusPolls(int count)
{
    const int start = probes.statusPolls();
    waitUntil(QStringLiteral("%1 status polls").arg(count), PollTimeoutMs,
              [&] { return probes.statusPolls() - start >= count; });
}
