// SPDX-License-Identifier: MIT
// Times the unchanged vorlane.exe under Wine against the simulated
// controller beneath Wine's HID stack, and prints a table. Needs the
// Windows build (tools/windows/build.sh, VORLANE_WINDOWS_BUILD) and runs
// under umockdev-wrapper:
//   umockdev-wrapper vorlane_bench_wine [options]
// tools/bench.sh --only wine does all of it.

#include "benchoptions.h"
#include "samples.h"
#include "winestart.h"
#include "wineupdaterun.h"

#include "simtestbed.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <cstdio>

namespace {

// Keeps the first three space-separated fields of /proc/loadavg, the 1, 5 and 15 minute averages:
// "0.52 0.48 0.40 1/300 1234" gives "0.52 0.48 0.40". Gives "?" when the file cannot be opened.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

} // namespace

int main(int argc, char *argv[])
{
    // Nothing of this process is shown: the program draws on its own X
    // server, under Wine (which does not pass QT_* on).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt chooses the platform plugin when QApplication is constructed, so QT_QPA_PLATFORM has to
    // be set before this line or it has no effect.
    QApplication app(argc, argv);
    BenchOptions options(QStringLiteral("Times vorlane.exe under Wine against the simulated controller: the update "
                                        "run beside a minimal hidapi client, and start to the painted prompt."));
    // The defaults apply when an option is not given: 15 paired runs, 11 warm starts and 3 cold
    // starts.
    options.addCount(QStringLiteral("runs"), QStringLiteral("Paired update runs"), 15);
    options.addCount(QStringLiteral("starts"), QStringLiteral("Starts with Wine running"), 11);
    options.addCount(QStringLiteral("cold"), QStringLiteral("Starts in a fresh prefix, Wine not running"), 3);
    options.addValue(QStringLiteral("only"), QStringLiteral("One part only: update or start"), QStringLiteral("part"));
    options.addValue(QStringLiteral("pictures"), QStringLiteral("Where a failed walk leaves its picture of the screen"),
                     QStringLiteral("dir"), QStringLiteral("bench-wine"));
    // Parses the command line, so it has to come after every option has been added and before any
    // value is read.
    options.process(app);
    const QString only = options.value(QStringLiteral("only"));
    // An empty value means both parts run; any other word than update or start is a usage error,
    // exit code 2.
    if (!only.isEmpty() && only != QLatin1String("update") && only != QLatin1String("start")) {
        std::fprintf(stderr, "vorlane_bench_wine: --only takes update or start\n");
        return 2;
    }
    // Exit code 2 is kept for wrong use; 1 at the end means runs were attempted but something
    // failed.
    if (!SimTestbed::inMockEnvironment()) {
        std::fprintf(stderr, "vorlane_bench_wine: run under umockdev-wrapper\n");
        return 2;
    }

    // Taken before any run, so that the header can set the load before against the load after.
    const QByteArray loadBefore = loadAverage();
    QStringList problems;
    // A part that is skipped leaves its result default-constructed and empty, and the isEmpty
    // checks below then leave its rows and notes out.
    WineUpdateResult update;
    WineStartResult start;
    if (only.isEmpty() || only == QLatin1String("update")) {
        // The second argument asks for one warm-up pair, which is run but not counted.
        update = benchWineUpdateRuns(options.count(QStringLiteral("runs")), 1, options.value(QStringLiteral("pictures")));
        problems << update.problems;
    }
    if (only.isEmpty() || only == QLatin1String("start")) {
        start = benchWineStart(options.count(QStringLiteral("starts")), options.count(QStringLiteral("cold")));
        problems << start.problems;
    }

    std::printf("Vorlane under Wine, %s, %s, load average %s before and %s after\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)),
                qPrintable(QSysInfo::prettyProductName()), loadBefore.constData(), loadAverage().constData());
    printHeader();
    // Ratio only gets a sample when both sides of a pair succeeded, so program, client and ratio
    // rows appear together or not at all.
    if (!update.ratio.isEmpty()) {
        printRow(QStringLiteral("Wine update run: program"), update.program, "", 1);
        printRow(QStringLiteral("Wine update run: minimal client"), update.client, "", 1);
        printRow(QStringLiteral("Wine update run: ratio"), update.ratio, "x", 3);
    }
    if (!start.warm.isEmpty())
        printRow(QStringLiteral("Wine start to painted prompt, Wine running"), start.warm, "", 1);
    if (!start.cold.isEmpty())
        printRow(QStringLiteral("Wine start to painted prompt, cold"), start.cold, "", 1);
    std::printf("Times in ms.\n");
    // 770 exchanges leave 769 gaps between the first and last arrival, so a median run of 1538 ms
    // comes to 2.000 ms per exchange.
    if (!update.ratio.isEmpty())
        std::printf("Update run: vorlane.exe (connect prompt answered, Update pressed) and vorlane_wineclient.exe\n"
                    "(hidapi alone, the same 770 exchanges), each timed by the simulated bootloader from its first\n"
                    "exchange's arrival to its last's, in alternating back-to-back pairs; ratio = program / client.\n"
                    "Per exchange, medians: program %.3f ms, client %.3f ms.\n",
                    update.program.median() / 769, update.client.median() / 769);
    // Both sides need odd-block gap samples; programGaps and clientGaps only fill in counted pairs
    // that succeeded.
    if (!update.programGaps.odd.isEmpty() && !update.clientGaps.odd.isEmpty())
        std::printf("While the blocks are written, the gap before an odd | even block, medians: program %.3f | %.3f ms,\n"
                    "client %.3f | %.3f ms (the program's bar moves by a pixel every second block).\n",
                    update.programGaps.odd.median(), update.programGaps.even.median(), update.clientGaps.odd.median(),
                    update.clientGaps.even.median());
    if (!start.warm.isEmpty() || !start.cold.isEmpty())
        std::printf("Start: spawning vorlane.exe to the first look at the screen that saw the prompt as it stays;\n"
                    "the screen was looked at every %.1f ms (median).\n", start.lookIntervalMs);

    for (const QString &problem : problems)
        std::fprintf(stderr, "vorlane_bench_wine: %s\n", qPrintable(problem));
    // Returns 1 when anything failed, even if some rows were printed.
    return problems.isEmpty() ? 0 : 1;
}
