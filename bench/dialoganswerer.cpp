// SPDX-License-Identifier: MIT
#include "dialoganswerer.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>

namespace {

constexpr int LookIntervalMs = 2;

// True only when a child button with that object name exists and is visible; a hidden one does not
// count.
bool hasVisibleButton(QDialog *dialog, const QString &name)
{
    auto *button = dialog->findChild<QAbstractButton *>(name);
    return button && button->isVisible();
}

} // namespace

DialogAnswerer::DialogAnswerer()
    : DialogWatch(LookIntervalMs)
{
}

void DialogAnswerer::look()
{
    // The prompt that the instructions show modelessly is already on
    // screen when its modal run starts and never becomes the active modal
    // widget, so every visible dialog counts.
    QDialog *dialog = activeDialog();
    if (!dialog)
        dialog = visibleDialog();
    if (dialog && dialog->isVisible())
        answer(dialog);
    // Runs on every look, whether or not a dialog was answered.
    if (onLook)
        onLook();
}

void DialogAnswerer::answer(QDialog *dialog)
{
    const QString name = className(dialog);
    QString buttonName;
    // Dialogs are told apart by class name, each mapped to the object name of the button a user
    // would press.
    if (name == QLatin1String("DescriptionDlg")) {
        buttonName = QStringLiteral("Home_OK");
    } else if (name == QLatin1String("SuccessedDlg")) {
        buttonName = QStringLiteral("pushButton");
    } else if (name == QLatin1String("InstructionsDlg")) {
        // pushButton is pressed while it is visible, otherwise pushButton_Next; each look presses
        // one button.
        buttonName = hasVisibleButton(dialog, QStringLiteral("pushButton")) ? QStringLiteral("pushButton")
                                                                           : QStringLiteral("pushButton_Next");
    } else if (name == QLatin1String("NotSuccessedDlg")) {
        // Noted before it is clicked away, so problems() still reports the failure.
        noted << QStringLiteral("the update failed");
        buttonName = QStringLiteral("pushButton");
    } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        noted << QStringLiteral("message box: ") + box->text();
        // Message boxes are accepted directly rather than through a button, with their text kept
        // as the problem.
        box->accept();
        return;
    } else {
        // Any other dialog is left for a later look.
        return;
    }
    // A missing or hidden button leaves the dialog open and records its class and button name.
    if (!clickButton(dialog, buttonName))
        noted << QStringLiteral("%1: no visible button %2").arg(name, buttonName);
}
