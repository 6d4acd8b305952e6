// SPDX-License-Identifier: MIT
#ifndef WINEUPDATERUN_H
#define WINEUPDATERUN_H

#include "samples.h"

#include <QString>
#include <QStringList>

// The update run of the unchanged vorlane.exe under Wine against the
// simulated bootloader beneath Wine's HID stack (only the bootloader there
// from the start: the recovery case), beside the minimal client built for
// Windows (vorlane_wineclient.exe) on the same device, in alternating
// back-to-back pairs in one Wine session.
//
// Both are timed by the device: from the arrival of the run's first
// exchange (the opening command) to that of its 770th (the closing one).
// The same two events on both sides, and nothing of Wine's process start,
// hid_open, the hub walk or the search timer's first tick in either. Each
// run must send exactly the wire table's 770 reports and leave the image
// in flash (erased before every run); the program's must end in the
// success dialog.
// While the blocks are written (the run's 2nd to 257th exchange), the
// gaps between one arrival and the next, every other one: the medians of
// the gaps before odd and before even blocks, per run. A side that does
// extra work on every second step (the program's bar moves by a pixel
// every second progress value) shows it as the difference.
struct WriteGaps
{
    Samples odd;
    Samples even;
};

struct WineUpdateResult
{
    Samples program;
    Samples client;
    Samples ratio;          // program / client of each pair
    WriteGaps programGaps;
    WriteGaps clientGaps;
    QStringList problems;   // empty when every run succeeded
};

// picturesDir: where a failed walk leaves its picture of the screen.
WineUpdateResult benchWineUpdateRuns(int runs, int warmups, const QString &picturesDir);

#endif // WINEUPDATERUN_H
