// SPDX-License-Identifier: MIT
#ifndef WIZARDDIALOG_H
#define WIZARDDIALOG_H

class QDialog;

// What every wizard dialog does once its form is built: a fixed size, the
// wizard's title and no context-help button in the title bar.
void setUpWizardDialog(QDialog *dialog, int width, int height);

#endif // WIZARDDIALOG_H
