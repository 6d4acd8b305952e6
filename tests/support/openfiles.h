// SPDX-License-Identifier: MIT
#ifndef OPENFILES_H
#define OPENFILES_H

#include <QStringList>

// How many descriptors this process has open: a handle left open on any
// path shows up as one more.
int openFiles();

// The count once it is back to `expected`, or whatever it is after
// `limitMs`. umockdev's thread closes its end of a device node's
// connection a moment after the program closes its own; a leaked
// descriptor never comes back down.
int openFilesSettled(int expected, int limitMs = 2000);

// What this process's descriptors open below folder, by path: the device
// nodes a handle left open still holds.
QStringList openFilesUnder(const QString &folder);

#endif // OPENFILES_H
