// SPDX-License-Identifier: MIT
#include "dialogwatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

DialogWatch::DialogWatch(int intervalMs)
{
    // The timer fires from whatever event loop is running, so look also runs inside a dialog's own
    // exec loop.
    connect(&timer, &QTimer::timeout, this, [this] { look(); });
    timer.start(intervalMs);
}

QDialog *DialogWatch::activeDialog()
{
    // Null when there is no modal widget or when it is not a QDialog.
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}

QDialog *DialogWatch::visibleDialog(const QString &name)
{
    QDialog *found = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *candidate = qobject_cast<QDialog *>(top);
        // The loop does not stop at the first match, so the last matching top-level widget wins;
        // an empty name matches any class.
        if (candidate && candidate->isVisible() && (name.isEmpty() || className(candidate) == name))
            found = candidate;
    }
    return found;
}

bool DialogWatch::anyDialogVisible()
{
    return visibleDialog() != nullptr;
}

QString DialogWatch::className(const QObject *object)
{
    return QString::fromLatin1(object->metaObject()->className());
}

bool DialogWatch::clickButton(QDialog *dialog, const QString &name)
{
    // findChild searches all descendants; a hidden button counts as missing.
    auto *button = dialog->findChild<QAbstractButton *>(name);
    if (!button || !button->isVisible())
        return false;
    button->click();
    return true;
}
