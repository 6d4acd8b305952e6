// SPDX-License-Identifier: MIT
#ifndef PROGRESSBARREADING_H
#define PROGRESSBARREADING_H

// The main window's progress bar as a picture shows it, for walks that
// check where an update stopped: a dialog dragged aside so the window
// behind it can be seen, and the bar's fill read back as a progress value.

#include "wizardwalk.h"

#include <QString>

namespace ProgressBarReading {

// The highest progress value: the bar full.
constexpr int ProgressDone = 512;

// How far the bar is filled in a picture of the main window, as a progress
// value: the share of the bar's middle row in the chunk colour. -1 when the
// picture or the form cannot be read. mainForm: the main window's .ui file.
int valueIn(const QString &picture, const QString &mainForm);

// A value read from a picture may be off by the values a pixel stands for.
bool shows(int seen, int value, const QString &mainForm);

// The dialog dragged to the right of the main window; a settled picture of
// the main window then, and the bar's value in it. The dialog, where it is
// now.
XWindow uncover(WizardWalk &walk, const XWindow &dialog, const XWindow &mainWindow, const QString &picture,
                const QString &mainForm, int timeoutMs, int *barSeen);

} // namespace ProgressBarReading

#endif // PROGRESSBARREADING_H
