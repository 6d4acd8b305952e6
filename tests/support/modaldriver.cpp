// SPDX-License-Identifier: MIT
#include "modaldriver.h"

#include <QDialog>

namespace {
constexpr int LookIntervalMs = 10;
} // namespace

// step.action is compared with this value instead of being used as a button's object name.
const QString ModalDriver::Close = QStringLiteral("<close>");

ModalDriver::ModalDriver()
    : DialogWatch(LookIntervalMs)
{
}

void ModalDriver::add(const QString &dialogClass, const QString &action, std::function<void(QDialog *)> look)
{
    steps.enqueue({dialogClass, action, std::move(look)});
}

void ModalDriver::look()
{
    QDialog *dialog = activeDialog();
    // With no active modal dialog, a visible dialog of the next step's class is taken instead, so
    // a dialog shown before its modal run is still answered.
    if (!dialog && !steps.isEmpty())
        dialog = visibleDialog(steps.head().dialogClass);
    if (!dialog || !dialog->isVisible()) {
        // Clearing lastSeen means the same dialog, shown again, is recorded in seen a second time.
        lastSeen = nullptr;
        return;
    }
    const QString name = className(dialog);
    if (dialog != lastSeen)
        seenDialogs << name;
    lastSeen = dialog;
    if (steps.isEmpty() || steps.head().dialogClass != name) {
        // Only an active modal dialog is closed; a dialog that is merely visible and not the next
        // step's is left alone.
        if (closingUnexpected && dialog == activeDialog()) {
            failure = QStringLiteral("unexpected ") + name;
            dialog->close();
        }
        return;
    }

    // The step leaves the queue before its action, so a failed click uses it up and shows only in
    // error().
    const Step step = steps.dequeue();
    if (step.look)
        step.look(dialog);
    if (step.action == Close) {
        dialog->close();
        return;
    }
    if (!clickButton(dialog, step.action))
        failure = name + QStringLiteral(": no visible button ") + step.action;
}
