// SPDX-License-Identifier: MIT
#ifndef FOOTPRINT_H
#define FOOTPRINT_H

#include "samples.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The real vorlane binary on a real X server (Xvfb, Qt's xcb platform),
// walked through one whole update against the simulated controller by a
// preloaded probe. Per start: the time from spawning it to the connect
// prompt's first paint, and its resident and proportional memory (MiB, from
// /proc/PID/smaps_rollup) at the prompt and once the update has succeeded.
struct FootprintCase
{
    QString name;
    Samples startMs;
    Samples promptRssMb;
    Samples promptPssMb;
    Samples updatedRssMb;
    Samples updatedPssMb;
};

struct FootprintResult
{
    QVector<FootprintCase> cases;
    QStringList problems;
};

// As the program starts by default, and with the GLX integration a user
// can still ask for (QT_XCB_GL_INTEGRATION=xcb_glx), which was the default
// before the program turned it off.
FootprintResult benchFootprint(int starts);

#endif // FOOTPRINT_H
