// SPDX-License-Identifier: MIT
#ifndef DIALOGWATCH_H
#define DIALOGWATCH_H

#include <QObject>
#include <QString>
#include <QTimer>

class QDialog;

// Looks at the program's dialogs every few milliseconds, also from inside
// their own modal loops, the way a person in front of the screen would.
// A subclass decides what to do with what it sees.
class DialogWatch : public QObject
{
public:
    explicit DialogWatch(int intervalMs);

    // The active modal dialog, if any.
    static QDialog *activeDialog();
    // A visible top-level dialog, of the given class if one is named. A
    // dialog already on screen when its modal run starts is never
    // registered as modal; a person still sees it and answers it.
    static QDialog *visibleDialog(const QString &className = QString());
    static bool anyDialogVisible();
    static QString className(const QObject *object);
    // Clicks the dialog's visible button of that object name; false when
    // there is none.
    static bool clickButton(QDialog *dialog, const QString &name);

protected:
    virtual void look() = 0;

private:
    QTimer timer;
};

#endif // DIALOGWATCH_H
