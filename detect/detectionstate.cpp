#include "detectionstate.h"

bool controllerFound = false;
bool versionKnown = false;
QString firmwareVersion;
