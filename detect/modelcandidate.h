// SPDX-License-Identifier: MIT
#ifndef MODELCANDIDATE_H
#define MODELCANDIDATE_H

#include <QString>

#include <cstddef>

// The text the identity probe compares with the model name: one Latin-1
// character per UTF-16 unit of the string descriptor, from each unit's low
// byte, always ControllerModel::NameLength of them. Bytes beyond size count
// as zero, as in a cleared buffer the device did not fill.
QString modelCandidate(const unsigned char *descriptor, std::size_t size);

#endif // MODELCANDIDATE_H
