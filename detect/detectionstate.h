// SPDX-License-Identifier: MIT
#ifndef DETECTIONSTATE_H
#define DETECTIONSTATE_H

#include <QString>

// What the last status poll saw of the controller. Process-wide, zero at
// start, GUI thread only.

// Whether the last poll found the controller under any identity.
extern bool controllerFound;
// Whether firmwareVersion is worth showing.
extern bool versionKnown;
// The firmware version without the leading "V", such as "1.15".
extern QString firmwareVersion;

#endif // DETECTIONSTATE_H
