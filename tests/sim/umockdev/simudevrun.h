// SPDX-License-Identifier: MIT
#ifndef SIMUDEVRUN_H
#define SIMUDEVRUN_H

#include <QString>

// udev's run-time folder, as the real libudev in the program reads it:
// "control" while udevd runs, "queue" while events wait to be handled, and
// data/c<major>:<minor> once a device's event has been handled. umockdev
// leaves /run alone, so the process takes a mount namespace and a /run of
// its own (isolate()), and the machine's udev is never touched.
class SimUdevRun
{
public:
    // Once, before the process starts any thread (a mount namespace is a
    // thread's). Needs root. An error message, or empty.
    static QString isolate();

    // Each as the process itself, whoever the calling thread acts as.
    static bool setRunning(bool running);
    static bool setQueueBusy(bool busy);
    // The database entry of the device at this syspath (a hidraw device).
    static bool setHandled(const QString &syspath, bool handled);
};

#endif // SIMUDEVRUN_H
