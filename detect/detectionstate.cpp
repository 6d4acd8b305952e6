// SPDX-License-Identifier: MIT
#include "detectionstate.h"

// Defined once here, starting false and empty until a poll sets them.
bool controllerFound = false;
bool versionKnown = false;
QString firmwareVersion;
