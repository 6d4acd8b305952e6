// SPDX-License-Identifier: MIT
#include "simmachine.h"

namespace {
constexpr int ReportIntervalMs = 10;
} // namespace

SimMachine::SimMachine(quint8 installedVersion)
    : tree(testbed)
    , controller(testbed, tree.log())
    , bus1(tree.addBus(1))
    , bus2(tree.addBus(2))
{
    using Identity = SimController::Identity;
    tree.addDevice(bus2, 1, SimUsbTree::keyboard());
    QObject::connect(&reports, &QTimer::timeout, [this, installedVersion] {
        if (controller.isPlugged(Identity::NormalMode) && controller.hid(Identity::NormalMode).waitingInputReports() == 0)
            controller.sendVersionReport(installedVersion);
    });
    reports.start(ReportIntervalMs);
}

void SimMachine::plugInController()
{
    controller.plugIn(SimController::Identity::NormalMode, bus1, 2);
}
