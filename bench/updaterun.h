// SPDX-License-Identifier: MIT
#ifndef UPDATERUN_H
#define UPDATERUN_H

#include "samples.h"

#include <QStringList>
#include <QVector>

class SimBootloaderModel;

// One whole update run through the real program against the simulated
// controller's bootloader, and the minimal hidapi client doing the same
// exchanges, taken in turns in the same process.
// Where one side's time went, by the device's own clock: up to the first
// exchange's arrival, from the first to the last arrival, and after it.
struct RunPhases
{
    Samples beforeFirst;
    Samples exchanges;
    Samples afterLast;
};

struct UpdateRunResult
{
    int latencyMs = 0;          // added by the device to every exchange
    Samples program;            // search tick that finds the bootloader -> success dialog on screen
    Samples client;             // hid_open -> 770 exchanges -> hid_close
    Samples ratio;              // program / client, each pair taken back to back
    Samples barRepaints;        // progress bar paints within one program run
    // Time between one exchange's arrival and the next, in program runs:
    // with a repaint of the bar in between, and without.
    Samples gapWithRepaint;
    Samples gapWithoutRepaint;
    RunPhases programPhases;
    RunPhases clientPhases;
};

struct UpdateRunOutcome
{
    QVector<UpdateRunResult> results;
    // The window's progress bar taken through 0..512 on its own, as a run
    // takes it: what the program's repaints cost, without any exchange.
    Samples barAlone;
    QStringList problems;       // empty when every run succeeded
};

// bootloader: plugged in and enumerated by the caller, on whichever
// machine (the umockdev testbed, or vhci-hcd in a guest).
UpdateRunOutcome benchUpdateRuns(SimBootloaderModel &bootloader, const QVector<int> &latenciesMs, int runs, int warmups);

#endif // UPDATERUN_H
