// SPDX-License-Identifier: MIT
#include "wizarddialog.h"
#include "wizardtitle.h"

#include <QDialog>

// Sets the fixed size first, then the title, then drops the help button.
void setUpWizardDialog(QDialog *dialog, int width, int height)
{
    dialog->setFixedSize(width, height);
    dialog->setWindowTitle(wizardWindowTitle());
    // Clears only the context-help flag and keeps every other flag the dialog already has.
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
}
