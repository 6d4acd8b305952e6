// SPDX-License-Identifier: MIT
#ifndef WINESTART_H
#define WINESTART_H

#include "samples.h"

#include <QStringList>

// Start to the painted connect prompt under Wine: from spawning vorlane.exe
// (the portable folder's, unchanged) to the first moment its prompt shows
// on the virtual X server what it goes on showing (the picture that stays
// the same for a second, with the form drawn in it), seen from outside by
// reading the screen every few milliseconds. Nothing plugged in.
//  - warm: Wine already running in the prefix (its server, services and
//    device host kept up by an idle Windows program) and the program
//    started once before, not counted;
//  - cold: a fresh prefix with no Wine running, so Wine's own start is in
//    it (the machine's file cache is warm all the same).
struct WineStartResult
{
    Samples warm;
    Samples cold;
    double lookIntervalMs = 0;  // median time between two looks at the screen
    QStringList problems;
};

WineStartResult benchWineStart(int warmStarts, int coldStarts);

#endif // WINESTART_H
