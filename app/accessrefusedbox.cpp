// SPDX-License-Identifier: MIT
#include "accessrefusedbox.h"
#include "wizardtitle.h"

#include <QMessageBox>

namespace {
constexpr char AccessRefusedText[] =
    "The controller is plugged in, but this user may not open it.\n\n"
    "Installing the vorlane package sets up access. From the source folder, run:\n"
    "bash tools/install-rules.sh\n\n"
    "Then unplug the controller and plug it in again.";
} // namespace

void showAccessRefusedBox(QWidget *window)
{
    // Parented to the window so it shows over it; exec() runs the box's own event loop, so the
    // window's timers keep firing until the user presses OK.
    QMessageBox box(QMessageBox::Information, wizardWindowTitle(), QString::fromLatin1(AccessRefusedText),
                    QMessageBox::Ok, window);
    // A fixed object name lets the box be found among the application's widgets.
    box.setObjectName(QStringLiteral("accessRefusedBox"));
    box.exec();
}
