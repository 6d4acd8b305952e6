// SPDX-License-Identifier: MIT
#include "openfiles.h"

#include <QDir>

int openFiles()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}
