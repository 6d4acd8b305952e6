// SPDX-License-Identifier: MIT
#include "simmachine.h"

namespace {
constexpr int ReportIntervalMs = 10;
} // namespace

// Members are built in declaration order: testbed, tree on it, controller sharing the tree's log,
// then bus 1 before bus 2.
SimMachine::SimMachine(quint8 installedVersion, int hidInterfaces)
    : tree(testbed)
    , controller(testbed, tree.log(), hidInterfaces)
    , bus1(tree.addBus(1))
    , bus2(tree.addBus(2))
{
    keyboard = &tree.addDevice(bus2, KeyboardPort, SimUsbTree::keyboard());
    // Every 10 ms, each controller that is plugged in normal mode with no input report waiting
    // gets one more. The second controller is skipped while it is still null.
    QObject::connect(&reports, &QTimer::timeout, [this, installedVersion] {
        for (SimController *each : {&controller, second.get()}) {
            if (each && each->isPlugged(Identity::NormalMode) && each->hid(Identity::NormalMode).waitingInputReports() == 0)
                each->sendVersionReport(installedVersion);
        }
    });
    reports.start(ReportIntervalMs);
}

void SimMachine::plugInController()
{
    controller.plugIn(Identity::NormalMode, bus1, ControllerPort);
}

SimController &SimMachine::plugInSecondController(Identity identity)
{
    // Made on the first call only; later calls plug the same controller in again.
    if (!second)
        second = std::make_unique<SimController>(testbed);
    second->plugIn(identity, bus2, ControllerPort);
    return *second;
}
