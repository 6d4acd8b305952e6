// SPDX-License-Identifier: MIT
#ifndef PRELOAD_H
#define PRELOAD_H

// umockdev's preload library belongs in the launcher (the testbed needs it
// to find the devices it builds) and in the updater (so hidapi and libusb
// reach the simulation), never in the X server and the X tools, which must
// see the real machine.

#include <QProcessEnvironment>

// Starts this program again with the library preloaded, unless it already
// is. Returns only if that cannot be done, with the reason.
QString restartUnderPreload(char **argv);

// The environment with the library and the testbed added, or taken out.
QProcessEnvironment withPreload(QProcessEnvironment environment, const QString &testbedRoot);
QProcessEnvironment withoutPreload(QProcessEnvironment environment);

#endif // PRELOAD_H
