// SPDX-License-Identifier: MIT
// Times the update path of the real program against the simulated
// controller and prints a table. Runs under umockdev-wrapper, headless:
//   QT_QPA_PLATFORM=offscreen umockdev-wrapper vorlane_bench [options]
// tools/bench.sh does all of it.

#include "benchoptions.h"
#include "footprint.h"
#include "samples.h"
#include "startup.h"
#include "statuspoll.h"
#include "updaterun.h"

#include "simcontroller.h"
#include "simtestbed.h"

#include <QApplication>
#include <QDateTime>
#include <QSet>
#include <QSysInfo>
#include <QVector>

#include <cstdio>

namespace {

// The update-run target: the median of program / client at 1 ms per exchange may be at most 5%
// above 1. Equality still counts as met.
constexpr double RatioTarget = 1.05;
// The status-poll target with nothing attached. Unlike the other two targets, it is met only when
// the median is strictly below this value.
constexpr double PollTargetMs = 2.0;
// The resident-memory target in MiB. Only the first footprint case's median RSS at the connect
// prompt is judged against it.
constexpr double RssTargetMb = 40.0;

// The program's debug lines would drown the table, and so would the same
// warning from every window built; each warning shows once.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Lives for the whole process and gains one entry per distinct message text that is shown.
    static QSet<QString> shown;
    // Debug lines are dropped outright. Info, warning and critical lines reach stderr only the
    // first time their exact text appears.
    if (type == QtDebugMsg || shown.contains(message))
        return;
    shown.insert(message);
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Only wording. A MISSED verdict is printed but never changes the exit status.
const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

// The parts run in a fixed order: poll, update, start, footprint. The table is printed after all
// of them, then the notes and targets, then the problems. The exit status is 2 outside the mock
// environment, 1 when any part noted a problem, and 0 otherwise.
int main(int argc, char *argv[])
{
    // Installed before the QApplication exists, so lines logged while it is built are filtered
    // too.
    qInstallMessageHandler(quietDebug);
    QApplication app(argc, argv);
    BenchOptions options(QStringLiteral("Times Vorlane's update run, status poll and start-up "
                                        "against the simulated controller."));
    options.addCount(QStringLiteral("runs"), QStringLiteral("Update runs per latency"), 15);
    options.addCount(QStringLiteral("polls"), QStringLiteral("Status polls per case"), 300);
    options.addCount(QStringLiteral("starts"), QStringLiteral("Starts per kind"), 11);
    options.addValue(QStringLiteral("latencies"),
                     QStringLiteral("Device latencies per exchange in ms for the update run"),
                     QStringLiteral("list"), QStringLiteral("0,1"));
    options.addCount(QStringLiteral("walks"),
                     QStringLiteral("Starts of the real program on Xvfb per setting, each walked through an update"),
                     5);
    options.addValue(QStringLiteral("only"), QStringLiteral("One part only: update, poll, start or footprint"),
                     QStringLiteral("part"));
    options.process(app);

    // Without umockdev's environment there are no simulated devices. Exit status 2 keeps this
    // apart from a measurement that failed, which gives 1.
    if (!SimTestbed::inMockEnvironment()) {
        std::fprintf(stderr, "vorlane_bench: run me under umockdev-wrapper\n");
        return 2;
    }
    // Empty means every part runs. A value that matches none of the four names runs nothing,
    // prints only the header and notes, and exits with 0.
    const QString only = options.value(QStringLiteral("only"));
    const int runs = options.count(QStringLiteral("runs"));
    const int polls = options.count(QStringLiteral("polls"));
    const int starts = options.count(QStringLiteral("starts"));
    const int walks = options.count(QStringLiteral("walks"));
    QVector<int> latencies;
    // Each item goes through toInt. A non-number gives 0 and negatives are clamped to 0, so
    // "0,,abc,-3,2" becomes 0, 0, 0, 2, with the empty item skipped.
    for (const QString &item : options.value(QStringLiteral("latencies")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        latencies << qMax(0, item.toInt());

    // Problems are gathered across all parts. A part that fails does not stop the parts after it.
    QStringList problems;
    // A part that does not run leaves its result default-constructed and empty. The printing below
    // then skips its rows or shows them with n 0.
    StatusPollResult poll;
    UpdateRunOutcome update;
    StartupResult startup;
    FootprintResult footprint;
    if (only.isEmpty() || only == QLatin1String("poll")) {
        // 20 warm-up polls per case are not counted.
        poll = benchStatusPoll(polls, 20);
        problems << poll.problems;
    }
    if (only.isEmpty() || only == QLatin1String("update")) {
        // The testbed and controller live only inside this block. They are gone before the
        // start-up part builds its own testbed.
        SimTestbed testbed;
        SimController controller(testbed);
        controller.plugIn(SimController::Identity::Bootloader, testbed.addBus(1), 2);
        // Each latency gets one uncounted warm-up pair.
        update = benchUpdateRuns(controller.bootloader().bootloaderModel(), latencies, runs, 1);
        problems << update.problems;
    }
    if (only.isEmpty() || only == QLatin1String("start")) {
        // One uncounted warm-up start is made for each kind of start.
        startup = benchStartup(starts, 1);
        problems << startup.problems;
    }
    if (only.isEmpty() || only == QLatin1String("footprint")) {
        footprint = benchFootprint(walks);
        problems << footprint.problems;
    }

    // When QT_QPA_PLATFORM is unset, qgetenv gives an empty array, and the line prints an empty
    // name after the equals sign.
    std::printf("Vorlane benchmarks, %s, %s, QT_QPA_PLATFORM=%s, simulated controller under umockdev\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)),
                qPrintable(QSysInfo::prettyProductName()), qgetenv("QT_QPA_PLATFORM").constData());
    printHeader();
    // Each latency gets three rows. The ratio row uses three decimals and the unit x.
    for (const UpdateRunResult &result : update.results) {
        const QString prefix = QStringLiteral("update run, %1 ms/exchange: ").arg(result.latencyMs);
        printRow(prefix + QStringLiteral("program"), result.program, "", 1);
        printRow(prefix + QStringLiteral("minimal client"), result.client, "", 1);
        printRow(prefix + QStringLiteral("ratio"), result.ratio, "x", 3);
    }
    // This row is present only when the bar-alone pass ran, which needs the update part to have
    // had no problems.
    if (!update.barAlone.isEmpty())
        printRow(QStringLiteral("progress bar 0..512 alone, no device"), update.barAlone, "", 1);
    // Both poll rows are printed if either has samples. An empty one prints with n 0 and a dash.
    if (!poll.nothingAttached.isEmpty() || !poll.controllerAttached.isEmpty()) {
        printRow(QStringLiteral("status poll, nothing attached"), poll.nothingAttached, "", 3);
        printRow(QStringLiteral("status poll, controller attached"), poll.controllerAttached, "", 3);
    }
    // As for the poll rows: if either start kind has samples, both rows print.
    if (!startup.processStart.isEmpty() || !startup.construction.isEmpty()) {
        printRow(QStringLiteral("start to prompt, process start (real binary)"), startup.processStart, "", 1);
        printRow(QStringLiteral("start to prompt, Vorlane construction in-process"), startup.construction, "", 1);
    }
    // Each footprint case gets five rows: time to prompt, then RSS and PSS at the prompt and after
    // the update, all in MiB.
    for (const FootprintCase &entry : footprint.cases) {
        const QString prefix = QStringLiteral("Xvfb %1: ").arg(entry.name);
        printRow(prefix + QStringLiteral("start to prompt"), entry.startMs, "", 1);
        printRow(prefix + QStringLiteral("RSS at prompt"), entry.promptRssMb, "M", 1);
        printRow(prefix + QStringLiteral("PSS at prompt"), entry.promptPssMb, "M", 1);
        printRow(prefix + QStringLiteral("RSS after update"), entry.updatedRssMb, "M", 1);
        printRow(prefix + QStringLiteral("PSS after update"), entry.updatedPssMb, "M", 1);
    }
    std::printf("Times in ms.\n");
    // The legend is printed only when the update part produced at least one latency.
    if (!update.results.isEmpty())
        std::printf("Update run: program = from the search tick that finds the bootloader to the success dialog\n"
                    "on screen (the window repaints its bar on the way); minimal client = hid_open, the same 770\n"
                    "exchanges, hid_close; ratio = program / client of each back-to-back pair.\n");
    for (const UpdateRunResult &result : update.results) {
        // Phases are recorded only by counted runs that got past their checks. A latency without
        // them prints no phase line.
        if (result.programPhases.exchanges.isEmpty() || result.clientPhases.exchanges.isEmpty())
            continue;
        std::printf("Medians at %d ms/exchange, program | client: to the first exchange %.1f | %.1f, first to last "
                    "exchange %.1f | %.1f, after the last %.1f | %.1f.\n",
                    result.latencyMs, result.programPhases.beforeFirst.median(), result.clientPhases.beforeFirst.median(),
                    result.programPhases.exchanges.median(), result.clientPhases.exchanges.median(),
                    result.programPhases.afterLast.median(), result.clientPhases.afterLast.median());
    }
    for (const UpdateRunResult &result : update.results) {
        if (result.barRepaints.isEmpty() || result.gapWithRepaint.isEmpty() || result.gapWithoutRepaint.isEmpty())
            continue;
        // A repaint's cost is estimated as the difference of the two gap medians. For example,
        // 0.250 ms with a repaint and 0.100 ms without gives 0.150 ms a repaint; at 256 repaints a
        // run that is about 38 ms a run.
        const double repaint = result.gapWithRepaint.median() - result.gapWithoutRepaint.median();
        std::printf("At %d ms/exchange the bar repaints %.0f times per run; an exchange follows the one before it after\n"
                    "%.3f ms with a repaint between them and %.3f ms without: about %.3f ms a repaint, %.0f ms a run.\n",
                    result.latencyMs, result.barRepaints.median(), result.gapWithRepaint.median(),
                    result.gapWithoutRepaint.median(), repaint, repaint * result.barRepaints.median());
    }
    // Judged only at 1 ms per exchange. With --latencies 0, no update target line is printed at
    // all.
    for (const UpdateRunResult &result : update.results) {
        if (result.latencyMs == 1 && !result.ratio.isEmpty())
            std::printf("Target: update run at 1 ms/exchange within %.2fx of the client: median %.3fx, %s.\n",
                        RatioTarget, result.ratio.median(), verdict(result.ratio.median() <= RatioTarget));
    }
    if (!footprint.cases.isEmpty())
        std::printf("Xvfb: the real binary on Qt's xcb platform, walked by a preloaded probe from start over the\n"
                    "connect prompt (measured after its first status poll) and Update to the success dialog; memory\n"
                    "in MiB from /proc/PID/smaps_rollup. PSS shares the Qt libraries with this benchmark process.\n"
                    "xcb+glx: the user asked for the GLX integration (QT_XCB_GL_INTEGRATION=xcb_glx), as Qt loads\n"
                    "it when the program does not turn it off.\n");
    // Only the first footprint case is held to the memory target.
    if (!footprint.cases.isEmpty() && !footprint.cases.first().promptRssMb.isEmpty()) {
        const double rss = footprint.cases.first().promptRssMb.median();
        std::printf("Target: at most %.0f MiB resident at the connect prompt: median %.1f MiB, %s.\n", RssTargetMb, rss,
                    verdict(rss <= RssTargetMb));
    }
    // Uses a strict less-than, where the ratio and memory targets accept equality.
    if (!poll.nothingAttached.isEmpty())
        std::printf("Target: status poll with nothing attached under %.0f ms median: %.3f ms, %s.\n", PollTargetMs,
                    poll.nothingAttached.median(), verdict(poll.nothingAttached.median() < PollTargetMs));

    // Problems go to stderr after the table, so they stay apart from the table on stdout.
    for (const QString &problem : problems)
        std::fprintf(stderr, "vorlane_bench: %s\n", qPrintable(problem));
    // Only noted problems decide the status. Missed targets still exit with 0.
    return problems.isEmpty() ? 0 : 1;
}
