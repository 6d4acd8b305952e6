// SPDX-License-Identifier: MIT
#ifndef STATUSPOLL_H
#define STATUSPOLL_H

#include "samples.h"

#include <QStringList>

// One status poll (ControllerTransfer::pollController), as the window runs
// it once a second.
struct StatusPollResult
{
    Samples nothingAttached;    // a bus with nothing on it
    Samples controllerAttached; // normal mode, a version report waiting
    QStringList problems;
};

StatusPollResult benchStatusPoll(int polls, int warmups);

#endif // STATUSPOLL_H
