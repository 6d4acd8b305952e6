// SPDX-License-Identifier: MIT
#ifndef UPDATERONSCREEN_H
#define UPDATERONSCREEN_H

// The real, unchanged vorlane binary on the X display this program was
// given (DISPLAY), walked through its wizard by a WizardWalk on its own
// thread while this thread's event loop keeps whatever plays the devices
// going. The updater is killed if it outlives the walk.

#include "wizardwalk.h"

#include <QString>
#include <QStringList>

struct UpdaterRun
{
    bool walked = false;
    QString failure;        // why the walk stopped
    bool ended = false;     // the updater ended by itself, not killed by us
    bool crashed = false;   // it did not exit normally
    int exitCode = -1;
    double seconds = 0;
};

class UpdaterOnScreen
{
public:
    // Pictures and the updater's log go to outputDir, named after the run.
    explicit UpdaterOnScreen(const QString &outputDir);

    UpdaterRun run(const QString &name, const WizardWalk::Steps &steps, int limitMs);

    // Later runs start the updater as this user, not root (empty: root
    // again): a copy of the binary the user may run, the X server's cookie
    // handed over, a runtime folder of the user's own.
    void runAs(const QString &user) { asUser = user; }

private:
    const QString outputDir;
    QString asUser;
};

#endif // UPDATERONSCREEN_H
