// SPDX-License-Identifier: MIT
#include "versionreport.h"
#include "usbrequests.h"

#include <QLatin1Char>

std::optional<int> versionByte(const unsigned char *report, std::size_t received)
{
    // A null report and a short one both give nothing; with Length 12, offset 11 is the last byte
    // required.
    if (!report || received < VersionReport::Length)
        return std::nullopt;
    return report[VersionReport::VersionOffset];
}

QString versionText(int version)
{
    QString text = QString::asprintf("%d", version);
    // The point goes at index 1 of the decimal text, whatever its length.
    text.insert(1, QLatin1Char('.'));
    return text;
}
