// SPDX-License-Identifier: MIT
#ifndef DIALOGANSWERER_H
#define DIALOGANSWERER_H

#include "dialogwatch.h"

#include <QStringList>

#include <functional>

// Answers the program's dialogs as a user who wants the next controller
// updated: OK on the connect prompt and on success, straight through the
// calibration instructions to "Update Another Controller". A failure
// dialog or the engine's time-out box is acknowledged and noted. Looks
// every few milliseconds, also from inside the dialogs' own modal loops.
class DialogAnswerer : public DialogWatch
{
public:
    DialogAnswerer();

    // Called on every look; lets a caller wait for a state of the program.
    void setOnLook(std::function<void()> look) { onLook = std::move(look); }

    // What went wrong so far: failure dialogs, time-out boxes, missing buttons.
    QStringList problems() const { return noted; }
    void clearProblems() { noted.clear(); }

protected:
    void look() override;

private:
    void answer(QDialog *dialog);

    QStringList noted;
    std::function<void()> onLook;
};

#endif // DIALOGANSWERER_H
