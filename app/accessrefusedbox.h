// SPDX-License-Identifier: MIT
#ifndef ACCESSREFUSEDBOX_H
#define ACCESSREFUSEDBOX_H

class QWidget;

// Tells the user, over the window, why a controller that is plugged in
// cannot be reached: this user may not open it, and how to change that.
// Runs modally until the user closes it.
void showAccessRefusedBox(QWidget *window);

#endif // ACCESSREFUSEDBOX_H
