// SPDX-License-Identifier: MIT
#ifndef SIMMACHINE_H
#define SIMMACHINE_H

#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"

#include <QString>
#include <QTimer>

#include <memory>

// A simulated computer for the whole program: two buses, a keyboard on
// bus 2, and the controller, once plugged in, in normal mode on bus 1. The
// controller keeps a version report waiting, as a real one streams them.
// A second controller of the same kind can join it on bus 2.
struct SimMachine
{
    using Identity = SimController::Identity;
    // Where the controllers and the keyboard sit on their buses.
    static constexpr int ControllerPort = 2;
    static constexpr int KeyboardPort = 1;

    // hidInterfaces: 2 gives the controller's normal mode a second HID
    // interface.
    explicit SimMachine(quint8 installedVersion, int hidInterfaces = 1);

    void plugInController();
    // The second controller, its own in everything (flash, identities,
    // switch to the bootloader, log of what it was sent), plugged in as
    // identity on bus 2 beside the keyboard. Made on first use.
    SimController &plugInSecondController(Identity identity = Identity::NormalMode);

    SimTestbed testbed;
    SimUsbTree tree;
    SimController controller;
    std::unique_ptr<SimController> second;   // null until plugged in
    const QString bus1;
    const QString bus2;
    SimUsbDevice *keyboard = nullptr;   // on bus 2
    QTimer reports;
};

#endif // SIMMACHINE_H
