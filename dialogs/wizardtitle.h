// SPDX-License-Identifier: MIT
#ifndef WIZARDTITLE_H
#define WIZARDTITLE_H

#include <QString>

// Every window of the wizard carries the same title, set after the form
// has been built.
inline QString wizardWindowTitle()
{
    return QStringLiteral("Velmar Kestrine Conroller Firmware Updater");
}

#endif // WIZARDTITLE_H
