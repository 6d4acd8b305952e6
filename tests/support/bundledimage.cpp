// SPDX-License-Identifier: MIT
#include "bundledimage.h"

#include <QFile>

QByteArray bundledImage()
{
    QFile file(QStringLiteral(":/QTR417_V1.1.5_1.bin"));
    // A resource that is missing or cannot be opened gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
