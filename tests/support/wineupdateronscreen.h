// SPDX-License-Identifier: MIT
#ifndef WINEUPDATERONSCREEN_H
#define WINEUPDATERONSCREEN_H

// The Windows program (vorlane.exe, unchanged) started in a Wine prefix on
// an X display and walked through its wizard from the outside by a
// WizardWalk on its own thread, while this thread's event loop keeps the
// simulated devices (and WineMachine's relay) going. The program's debug
// lines go to a log file beside the pictures (Qt writes them to standard
// error when asked to: WINEQT_FORCE_STDERR_LOGGING). The program is killed
// if it outlives the walk or the limit.

#include "winesession.h"
#include "wizardwalk.h"

#include <QString>
#include <QStringList>

struct WineUpdaterRun
{
    bool walked = false;
    QString failure;        // why the walk stopped
    bool ended = false;     // the program ended by itself, not killed by us
    bool crashed = false;
    int exitCode = -1;
    double seconds = 0;
    QStringList log;        // its debug lines, trimmed
};

class WineUpdaterOnScreen
{
public:
    // Pictures and the program's log go to outputDir, named after the run;
    // the display is ":N" of a virtual X server.
    WineUpdaterOnScreen(const QString &display, const QString &outputDir);

    // program: the path of the .exe on this machine.
    WineUpdaterRun run(WineSession &wine, const QString &program, const QString &name, const WizardWalk::Steps &steps,
                       int limitMs);

private:
    const QString display;
    const QString outputDir;
};

#endif // WINEUPDATERONSCREEN_H
