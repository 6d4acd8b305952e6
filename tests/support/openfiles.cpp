// SPDX-License-Identifier: MIT
#include "openfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

int openFiles()
{
    // Linux only: each entry under /proc/self/fd is one open descriptor. QDir::System keeps
    // entries whose targets are not plain files, such as sockets and pipes.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

QStringList openFilesUnder(const QString &folder)
{
    // The canonical path resolves symlinks, as the fd link targets are resolved; for a folder that
    // does not exist it is empty, and the cleaned path is used instead.
    QString base = QDir(folder).canonicalPath();
    if (base.isEmpty())
        base = QDir::cleanPath(folder);
    // The trailing slash keeps a sibling such as folder2 from matching and leaves the folder
    // itself out.
    const QString prefix = base + QLatin1Char('/');
    QStringList paths;
    const QFileInfoList entries =
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = entry.symLinkTarget();
        if (target.startsWith(prefix))
            paths << target;
    }
    paths.sort();
    return paths;
}

int openFilesSettled(int expected, int limitMs)
{
    QElapsedTimer settling;
    settling.start();
    int files = openFiles();
    // Polls every 200 microseconds; returns the last count whether or not it reached expected.
    while (files != expected && settling.elapsed() < limitMs) {
        QThread::usleep(200);
        files = openFiles();
    }
    return files;
}
