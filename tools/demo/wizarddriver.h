// SPDX-License-Identifier: MIT
#ifndef WIZARDDRIVER_H
#define WIZARDDRIVER_H

// The demo's walk through the wizard, with a picture of every step: the
// connect prompt, the main window, the update half way, the success dialog,
// the three calibration pages, the prompt for the next controller, the main
// window ready again; then it closes the main window.

#include "wizardwalk.h"

struct DriverProbes
{
    // Version reports the updater has read: one per status poll.
    std::function<int()> statusPolls;
    // Feature reports the bootloader has exchanged so far.
    std::function<int()> bootloaderExchanges;
};

class WizardDriver : public WizardWalk
{
    Q_OBJECT

public:
    WizardDriver(const QString &display, const QString &outputDir, const QString &formsDir, DriverProbes probes);

protected:
    void walk() override;

private:
    void waitForStatusPolls(int count);

    const DriverProbes probes;
};

#endif // WIZARDDRIVER_H
