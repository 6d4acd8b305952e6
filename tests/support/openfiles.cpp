// SPDX-License-Identifier: MIT
#include "openfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

int openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

int openFilesSettled(int expected, int limitMs)
{
    QElapsedTimer settling;
    settling.start();
    int files = openFiles();
    while (files != expected && settling.elapsed() < limitMs) {
        QThread::usleep(200);
        files = openFiles();
    }
    return files;
}
