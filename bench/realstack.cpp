// SPDX-License-Identifier: MIT
// The update run of vorlane_bench, on the kernel's real USB stack: the
// simulated bootloader on vhci-hcd (USB/IP), the program and the minimal
// client going through hidraw. Runs as root in the guest, headless:
//   tools/vm/guest.sh --out DIR --env QT_QPA_PLATFORM=offscreen -- vorlane_bench_realstack
// tools/bench.sh --only realstack does all of it.

#include "benchoptions.h"
#include "samples.h"
#include "updaterun.h"

#include "simusbipmachine.h"

#include <QApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSysInfo>

#include <cstdio>

namespace {

constexpr int EnumerationMs = 30000;

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The program's debug lines would drown the table.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    BenchOptions options(QStringLiteral("Times Vorlane's update run against the simulated bootloader "
                                        "on the kernel's USB stack (vhci-hcd), as root in a guest."));
    options.addCount(QStringLiteral("runs"), QStringLiteral("Paired runs"), 5);
    options.process(app);
    const int runs = options.count(QStringLiteral("runs"));

    SimUsbipMachine machine;
    using Identity = SimUsbipMachine::Identity;
    if (!machine.isReady() || !machine.plugIn(Identity::Bootloader)
        || !machine.waitForDevice(Identity::Bootloader, EnumerationMs)) {
        std::fprintf(stderr, "vorlane_bench_realstack: no bootloader on vhci-hcd: %s\n", qPrintable(machine.problem()));
        return 2;
    }

    const UpdateRunOutcome update = benchUpdateRuns(machine.bootloader(), {0}, runs, 1);

    std::printf("Vorlane update run on the kernel's USB stack, %s, %s, kernel %s, QT_QPA_PLATFORM=%s\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)),
                qPrintable(QSysInfo::prettyProductName()), qPrintable(QSysInfo::kernelVersion()),
                qgetenv("QT_QPA_PLATFORM").constData());
    printHeader();
    for (const UpdateRunResult &result : update.results) {
        const QString prefix = QStringLiteral("real USB stack (vhci-hcd): ");
        printRow(prefix + QStringLiteral("program"), result.program, "", 1);
        printRow(prefix + QStringLiteral("minimal client"), result.client, "", 1);
        printRow(prefix + QStringLiteral("ratio"), result.ratio, "x", 3);
    }
    std::printf("Times in ms. The simulated bootloader on vhci-hcd over USB/IP, no added latency; the program\n"
                "and the minimal client each through hidraw, in alternating back-to-back pairs; ratio = program /\n"
                "client of each pair. The guest runs under software emulation (QEMU TCG), so the absolute times\n"
                "are meaningless; only the ratio says something.\n");

    for (const QString &problem : update.problems)
        std::fprintf(stderr, "vorlane_bench_realstack: %s\n", qPrintable(problem));
    return update.problems.isEmpty() && !update.results.isEmpty() ? 0 : 1;
}
