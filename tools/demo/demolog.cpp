// SPDX-License-Identifier: MIT
#include "demolog.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

void say(const QString &line)
{
    // A function-local static mutex keeps lines from different threads whole; flushing shows each
    // immediately.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    std::fprintf(stdout, "demo: %s\n", qPrintable(line));
    std::fflush(stdout);
}
