// SPDX-License-Identifier: MIT
#ifndef MODALDRIVER_H
#define MODALDRIVER_H

#include "dialogwatch.h"

#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;

// Plays the user in front of modal dialogs: each step waits until a dialog
// of the given class is the active modal window (or on screen), runs an optional look at
// it, then presses a button by object name or closes the dialog.
class ModalDriver : public DialogWatch
{
public:
    static const QString Close;

    struct Step
    {
        QString dialogClass;
        QString action;                         // a button's object name, or Close
        std::function<void(QDialog *)> look;    // runs before the action
    };

    ModalDriver();

    void add(const QString &dialogClass, const QString &action, std::function<void(QDialog *)> look = {});
    // A modal dialog that is not the next step's is closed and noted in
    // error(), rather than left waiting for an answer that never comes.
    void closeUnexpected() { closingUnexpected = true; }
    bool finished() const { return steps.isEmpty(); }
    int pending() const { return steps.size(); }
    // Every dialog class that became the active modal window, in order.
    QStringList seen() const { return seenDialogs; }
    // A step whose action could not be carried out.
    QString error() const { return failure; }

protected:
    void look() override;

private:
    QQueue<Step> steps;
    QStringList seenDialogs;
    QString failure;
    QWidget *lastSeen = nullptr;
    bool closingUnexpected = false;
};

#endif // MODALDRIVER_H
