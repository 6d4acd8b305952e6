// SPDX-License-Identifier: MIT
#ifndef UPDATERONSCREEN_H
#define UPDATERONSCREEN_H

// The real, unchanged program on an X display, walked through its wizard
// by a WizardWalk on its own thread while this thread's event loop keeps
// whatever plays the devices going. How it is started (the Linux binary,
// or vorlane.exe under Wine) is the UpdaterStart's business; the run is
// the same. The program is killed if it outlives the walk or the limit.

#include "wizardwalk.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// A way to start the updater for a walk.
class UpdaterStart
{
public:
    virtual ~UpdaterStart() = default;
    // The X display its windows show on (":N"); empty when there is none.
    virtual QString display() const = 0;
    // The program begun, its debug lines on its output. The process stays
    // the starter's until the next begin() at least. nullptr, with the
    // reason, when it cannot be begun.
    virtual QProcess *begin(QString *problem) = 0;
};

struct UpdaterRun
{
    bool walked = false;
    QString failure;        // why the walk stopped
    bool ended = false;     // the updater ended by itself, not killed by us
    bool crashed = false;   // it did not exit normally
    int exitCode = -1;
    double seconds = 0;
    QStringList log;        // its output, a line each, trimmed
};

class UpdaterOnScreen
{
public:
    // Pictures and the updater's output go to outputDir, named after the
    // run (name-vorlane.log).
    UpdaterOnScreen(UpdaterStart &start, const QString &outputDir);

    UpdaterRun run(const QString &name, const WizardWalk::Steps &steps, int limitMs);

private:
    UpdaterStart &start;
    const QString outputDir;
};

#endif // UPDATERONSCREEN_H
