// SPDX-License-Identifier: MIT
#ifndef OPENFILES_H
#define OPENFILES_H

// How many descriptors this process has open: a handle left open on any
// path shows up as one more.
int openFiles();

#endif // OPENFILES_H
