// SPDX-License-Identifier: MIT
#ifndef DEMOLOG_H
#define DEMOLOG_H

#include <QString>

// One line on standard output, from any thread.
void say(const QString &line);

#endif // DEMOLOG_H
