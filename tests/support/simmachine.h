// SPDX-License-Identifier: MIT
#ifndef SIMMACHINE_H
#define SIMMACHINE_H

#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"

#include <QString>
#include <QTimer>

// A simulated computer for the whole program: two buses, a keyboard on
// bus 2, and the controller, once plugged in, in normal mode on bus 1. The
// controller keeps a version report waiting, as a real one streams them.
struct SimMachine
{
    explicit SimMachine(quint8 installedVersion);

    void plugInController();

    SimTestbed testbed;
    SimUsbTree tree;
    SimController controller;
    const QString bus1;
    const QString bus2;
    QTimer reports;
};

#endif // SIMMACHINE_H
