// SPDX-License-Identifier: MIT
#ifndef STARTUP_H
#define STARTUP_H

#include "samples.h"

#include <QStringList>

// Start to the connect prompt, until the prompt has painted itself:
//  - processStart: from spawning the real vorlane binary (exec, dynamic
//    linking, application object, window construction) to the prompt's
//    first paint;
//  - construction: constructing Vorlane in this process, after a first
//    construction that is not counted, to the prompt's first paint.
struct StartupResult
{
    Samples processStart;
    Samples construction;
    QStringList problems;
};

StartupResult benchStartup(int starts, int warmups);

#endif // STARTUP_H
