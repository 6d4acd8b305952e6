// SPDX-License-Identifier: MIT
#include "wizarddriver.h"

using namespace WizardWindows;

namespace {

// Generous: the program and the virtual X server share a busy machine.
constexpr int StartTimeoutMs = 30000;
constexpr int StepTimeoutMs = 15000;
// Bootloader search, hub walk and 770 exchanges with their latency.
constexpr int UpdateTimeoutMs = 90000;
constexpr int PollTimeoutMs = 8000;
constexpr int EndTimeoutMs = 10000;

// Half of the open, 256 writes, 256 selects with 256 read-backs, close.
constexpr int HalfTheUpdate = (1 + 3 * 256 + 1) / 2;

} // namespace

WizardDriver::WizardDriver(const QString &display, const QString &outputDir, const QString &formsDir,
                           DriverProbes probes)
    : WizardWalk(display, outputDir, formsDir)
    , probes(std::move(probes))
{
}

void WizardDriver::walk()
{
    XWindow window = waitForWindow(QStringLiteral("the connect prompt"), StartTimeoutMs, isPrompt, isMainWindow);
    shoot(window, QStringLiteral("01-connect-prompt"));
    click(window, PromptForm, QStringLiteral("Home_OK"));

    window = waitForWindow(QStringLiteral("the main window"), StepTimeoutMs, isMainWindow, isPrompt);
    // The version line shows from the first poll after the prompt.
    waitForStatusPolls(2);
    shoot(window, QStringLiteral("02-main-window"));

    const int exchangesBefore = probes.bootloaderExchanges();
    click(window, MainForm, QStringLiteral("pushButton_Upgrade"));
    waitUntil(QStringLiteral("the update to reach half way"), UpdateTimeoutMs,
              [&] { return probes.bootloaderExchanges() - exchangesBefore >= HalfTheUpdate; });
    // The bar moves on: no waiting for it to settle.
    grab(window, QStringLiteral("03-update-in-progress"));

    window = waitForWindow(QStringLiteral("the update successful dialog"), UpdateTimeoutMs,
                           [&](const XWindow &w) {
                               if (isNotSuccessful(w))
                                   fail(QStringLiteral("the update failed: the not-successful dialog came up"));
                               return isSuccess(w);
                           },
                           nothing);
    shoot(window, QStringLiteral("04-update-successful"));
    click(window, SuccessForm, QStringLiteral("pushButton"));

    window = waitForWindow(QStringLiteral("the calibration instructions"), StepTimeoutMs, isInstructions,
                           [](const XWindow &w) { return isSuccess(w) || isMainWindow(w); });
    QString page = shoot(window, QStringLiteral("05-instructions-page-1"));
    click(window, InstructionsForm, QStringLiteral("pushButton_Next"));
    page = shootChanged(window, QStringLiteral("06-instructions-page-2"), page);
    click(window, InstructionsForm, QStringLiteral("pushButton_Next"));
    shootChanged(window, QStringLiteral("07-instructions-page-3"), page);
    click(window, InstructionsForm, QStringLiteral("pushButton"));

    window = waitForWindow(QStringLiteral("the connect prompt for the next controller"), StepTimeoutMs, isPrompt,
                           [](const XWindow &w) { return isInstructions(w) || isMainWindow(w); });
    shoot(window, QStringLiteral("08-next-controller-prompt"));
    click(window, PromptForm, QStringLiteral("Home_OK"));

    window = waitForWindow(QStringLiteral("the main window, back for the next controller"), StepTimeoutMs,
                           isMainWindow, isPrompt);
    waitForStatusPolls(2);
    shoot(window, QStringLiteral("09-ready-for-the-next-controller"));

    askToClose(window);
    waitUntil(QStringLiteral("the updater to end after its main window was closed"), EndTimeoutMs,
              [&] { return hasEnded(); });
}

void WizardDriver::waitForStatusPolls(int count)
{
    const int start = probes.statusPolls();
    waitUntil(QStringLiteral("%1 status polls").arg(count), PollTimeoutMs,
              [&] { return probes.statusPolls() - start >= count; });
}
