// SPDX-License-Identifier: MIT
#include "modelcandidate.h"
#include "usbrequests.h"

#include <QChar>
#include <QLatin1Char>

QString modelCandidate(const unsigned char *descriptor, std::size_t size)
{
    QString candidate;
    for (int k = 0; k < ControllerModel::NameLength; ++k) {
        // The header is skipped and the unit size added per character: k=0 reads byte 2 and k=1
        // reads byte 4, each unit's low byte.
        const std::size_t at = static_cast<std::size_t>(Usb::StringHeaderLength + Usb::StringUnitSize * k);
        // A null descriptor or an offset past size gives zero.
        const unsigned char low = descriptor && at < size ? descriptor[at] : 0;
        candidate.append(QChar(QLatin1Char(static_cast<char>(low))));
    }
    return candidate;
}
