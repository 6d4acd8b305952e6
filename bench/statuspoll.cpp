// SPDX-License-Identifier: MIT
#include "statuspoll.h"

#include "controllertransfer.h"
#include "detectionstate.h"
#include "simcontroller.h"
#include "simtestbed.h"

using Identity = SimController::Identity;

namespace {

// The poll must report this as "1.15", as checked below.
constexpr quint8 InstalledVersion = 115;

} // namespace

StatusPollResult benchStatusPoll(int polls, int warmups)
{
    StatusPollResult result;
    // One transfer object serves every poll in both cases.
    ControllerTransfer transfer;

    {
        // The empty-bus testbed is destroyed at the end of this block, before the controller case
        // builds its own.
        SimTestbed testbed;
        testbed.addBus(1);
        for (int i = -warmups; i < polls; ++i) {
            const qint64 start = nowNs();
            const bool connected = transfer.pollController();
            const qint64 end = nowNs();
            // controllerFound is the shared detection state. Any poll on the empty bus that sets
            // it, or returns true, ends the case.
            if (connected || controllerFound) {
                result.problems << QStringLiteral("a poll saw a controller where there is none");
                break;
            }
            if (i >= 0)
                result.nothingAttached.add(toMs(end - start));
        }
    }

    {
        SimTestbed testbed;
        SimController controller(testbed);
        controller.plugIn(Identity::NormalMode, testbed.addBus(1), 2);
        for (int i = -warmups; i < polls; ++i) {
            // A real controller streams its reports; one is always there.
            versionKnown = false;
            // A report is sent only when none is queued, so reports do not pile up across polls.
            if (controller.hid(Identity::NormalMode).waitingInputReports() == 0)
                controller.sendVersionReport(InstalledVersion);
            // Only pollController is timed. Queuing the report is outside the interval.
            const qint64 start = nowNs();
            const bool connected = transfer.pollController();
            const qint64 end = nowNs();
            if (!connected || !versionKnown || firmwareVersion != QStringLiteral("1.15")) {
                result.problems << QStringLiteral("a poll missed the controller or its version");
                break;
            }
            if (i >= 0)
                result.controllerAttached.add(toMs(end - start));
        }
    }
    return result;
}
