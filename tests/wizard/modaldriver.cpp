// SPDX-License-Identifier: MIT
#include "modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

// An action equal to Close makes a step close its dialog instead of clicking a button.
const QString ModalDriver::Close = QStringLiteral("<close>");

ModalDriver::ModalDriver()
{
    connect(&timer, &QTimer::timeout, this, &ModalDriver::tick);
    // Polling starts at construction, every 10 ms, so steps added later are taken up on the next
    // tick.
    timer.start(10);
}

void ModalDriver::add(const QString &dialogClass, const QString &action, std::function<void(QDialog *)> look)
{
    // Steps are answered strictly in queue order; each waits until a visible dialog of its class
    // appears.
    steps.enqueue({dialogClass, action, std::move(look)});
}

void ModalDriver::tick()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog && !steps.isEmpty()) {
        // A dialog already on screen when its modal run starts stays
        // unregistered as modal; a person still sees it and answers it.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *candidate = qobject_cast<QDialog *>(top);
            // If several visible dialogs match, the last one in topLevelWidgets() is used.
            if (candidate && candidate->isVisible()
                && QLatin1String(candidate->metaObject()->className()) == steps.head().dialogClass)
                dialog = candidate;
        }
    }
    if (!dialog || !dialog->isVisible()) {
        // Resetting lastSeen means a dialog shown again later is recorded in seenDialogs once
        // more.
        lastSeen = nullptr;
        return;
    }
    const QString className = QString::fromLatin1(dialog->metaObject()->className());
    if (dialog != lastSeen)
        seenDialogs << className;
    lastSeen = dialog;
    // A dialog of another class stays open untouched, and the queue waits.
    if (steps.isEmpty() || steps.head().dialogClass != className)
        return;

    const Step step = steps.dequeue();
    if (step.look)
        step.look(dialog);
    if (step.action == Close) {
        dialog->close();
        return;
    }
    // The action is the button's objectName, such as "Home_OK".
    auto *button = dialog->findChild<QAbstractButton *>(step.action);
    if (!button || !button->isVisible()) {
        // The step is already dequeued, so it is not retried.
        failure = className + QStringLiteral(": no visible button ") + step.action;
        return;
    }
    button->click();
}
