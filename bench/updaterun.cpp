// SPDX-License-Identifier: MIT
#include "updaterun.h"
#include "dialoganswerer.h"
#include "minimalclient.h"

#include "bundledimage.h"
#include "detectionstate.h"
#include "simbootloadermodel.h"
#include "vorlane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// 1 + 256 + 512 + 1, the same count the minimal client makes.
constexpr int ExchangesPerRun = 770;
constexpr int SearchIntervalMs = 100;   // the window starts the engine's timer with it
// The limit for one program run's wait, two minutes.
constexpr int RoundLimitMs = 120000;

// Marks one program run from outside the program. The engine's search
// timer is the only parentless 100 ms timer; its tick that finds the
// bootloader runs the whole update inside it, and the success dialog's
// show comes after the last progress repaint.
class RunWatch : public QObject
{
public:
    void reset()
    {
        startNs = endNs = 0;
        searchTicks = barPaints = 0;
        paintTimes.clear();
        // Enough for one time per bar value, 0..512.
        paintTimes.reserve(1024); // no allocation inside the run
    }

    QProgressBar *bar = nullptr;
    qint64 startNs = 0;
    qint64 endNs = 0;
    int searchTicks = 0;
    int barPaints = 0;
    std::vector<qint64> paintTimes;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Timer:
            // Ticks after the success dialog are ignored. Each earlier qualifying tick overwrites
            // startNs, so the run starts at the last search tick, and searchTicks must end at
            // exactly 1.
            if (!endNs) {
                auto *timer = qobject_cast<QTimer *>(object);
                if (timer && !timer->parent() && timer->interval() == SearchIntervalMs) {
                    startNs = nowNs();
                    ++searchTicks;
                }
            }
            break;
        case QEvent::Paint:
            // Counts only bar paints between the run's start and its end.
            if (object == bar && startNs && !endNs) {
                ++barPaints;
                paintTimes.push_back(nowNs());
            }
            break;
        case QEvent::Show:
            // Only the first Show of the success dialog sets the end.
            if (startNs && !endNs && object->inherits("SuccessedDlg"))
                endNs = nowNs();
            break;
        default:
            break;
        }
        // Never consumes an event, so the program behaves as without the filter.
        return false;
    }
};

// Turns the event loop until done() holds, as the program's own loop
// would; false when the limit passes first.
bool waitFor(DialogAnswerer &answerer, const std::function<bool()> &done, int limitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    bool reached = false;
    // done() is checked each time the answerer calls back. reached makes sure the loop is quit
    // only once.
    answerer.setOnLook([&] {
        if (!reached && done()) {
            reached = true;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    loop.exec();
    // The callback is cleared before loop, reached and the captures go out of scope.
    answerer.setOnLook({});
    // Returns reached, not done(), so a condition that comes true only at the timeout still counts
    // as a failure.
    return reached;
}

struct Bench
{
    int exchanges() { return boot.exchanges().size(); }

    // Splits [start, end] at the arrivals of the run's first and last
    // exchange, the last ExchangesPerRun the device saw.
    void split(qint64 start, qint64 end, RunPhases &phases)
    {
        // The device's exchange log in arrival order. The run's exchanges are its last 770.
        const QVector<SimHidExchange> log = boot.exchanges();
        if (log.size() < ExchangesPerRun)
            return;
        const qint64 first = log.at(log.size() - ExchangesPerRun).timeNs;
        const qint64 last = log.constLast().timeNs;
        // For example: start at 0, first exchange at 2 ms, last at 300 ms, end at 305 ms. That
        // gives 2, 298 and 5 ms.
        phases.beforeFirst.add(toMs(first - start));
        phases.exchanges.add(toMs(last - first));
        phases.afterLast.add(toMs(end - last));
    }

    // The gaps between the run's exchange arrivals, each median by
    // whether the bar was repainted within the gap.
    void gaps(const std::vector<qint64> &paints, UpdateRunResult &result)
    {
        const QVector<SimHidExchange> log = boot.exchanges();
        if (log.size() < ExchangesPerRun)
            return;
        Samples withRepaint;
        Samples withoutRepaint;
        std::size_t next = 0;
        // 770 arrivals give 769 gaps.
        for (int k = log.size() - ExchangesPerRun; k + 1 < log.size(); ++k) {
            const qint64 from = log.at(k).timeNs;
            const qint64 to = log.at(k + 1).timeNs;
            bool painted = false;
            // Paint and arrival times both increase, so next only moves forward across gaps.
            for (; next < paints.size() && paints[next] < to; ++next)
                painted |= paints[next] > from;
            (painted ? withRepaint : withoutRepaint).add(toMs(to - from));
        }
        // Each run adds one median per kind, so these hold one sample per counted run.
        if (!withRepaint.isEmpty())
            result.gapWithRepaint.add(withRepaint.median());
        if (!withoutRepaint.isEmpty())
            result.gapWithoutRepaint.add(withoutRepaint.median());
    }

    SimBootloaderModel &boot;
};

} // namespace

UpdateRunOutcome benchUpdateRuns(SimBootloaderModel &bootloader, const QVector<int> &latenciesMs, int runs, int warmups)
{
    UpdateRunOutcome outcome;
    // 256 blocks of 256 bytes.
    const QByteArray image = bundledImage();
    if (image.size() != 65536) {
        outcome.problems << QStringLiteral("no firmware image in the resource bundle");
        return outcome;
    }

    Bench bench{bootloader};
    DialogAnswerer answerer;
    RunWatch watch;
    qApp->installEventFilter(&watch);

    // Clears state left by earlier parts (the status-poll part's controller case leaves
    // controllerFound set), so only a poll on this bootloader can set it.
    controllerFound = false;
    versionKnown = false;
    firmwareVersion.clear();
    // The constructor runs the connect prompt; the answerer says OK.
    auto window = std::make_unique<Vorlane>();
    watch.bar = window->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *update = window->findChild<QPushButton *>(QStringLiteral("pushButton_Upgrade"));
    if (!watch.bar || !update || !window->isVisible()) {
        outcome.problems << QStringLiteral("the main window did not come up");
        return outcome;
    }
    // Update does nothing until a status poll has seen the controller.
    if (!waitFor(answerer, [] { return controllerFound; }, 5000)) {
        outcome.problems << QStringLiteral("no status poll saw the bootloader");
        return outcome;
    }

    auto clientRun = [&](double &ms, RunPhases *phases) {
        const int before = bench.exchanges();
        const qint64 start = nowNs();
        const bool ok = runMinimalClient(image);
        const qint64 end = nowNs();
        ms = toMs(end - start);
        // The device must have logged exactly 770 new exchanges for the client's run.
        if (!ok || bench.exchanges() - before != ExchangesPerRun) {
            outcome.problems << QStringLiteral("the minimal client's run failed");
            return false;
        }
        if (phases)
            bench.split(start, end, *phases);
        return true;
    };

    auto programRun = [&](double &ms, int &paints, UpdateRunResult *result) {
        const int before = bench.exchanges();
        watch.reset();
        answerer.clearProblems();
        // Queued, so the click runs inside waitFor's loop, after the watch is reset and the
        // callback is set.
        QTimer::singleShot(0, update, &QAbstractButton::click);
        // Finished means the success dialog showed or the answerer noted a problem, and the main
        // window is back with no dialog open.
        const bool finished = waitFor(answerer, [&] {
            return (watch.endNs || !answerer.problems().isEmpty()) && window->isVisible()
                && !DialogAnswerer::anyDialogVisible();
        }, RoundLimitMs);
        // More than one search tick would mean the run did not start from the tick that found the
        // bootloader.
        if (!finished || !watch.endNs || !answerer.problems().isEmpty()
            || bench.exchanges() - before != ExchangesPerRun || watch.searchTicks != 1) {
            outcome.problems << QStringLiteral("the program's run failed (exchanges %1, search ticks %2%3)")
                                    .arg(bench.exchanges() - before)
                                    .arg(watch.searchTicks)
                                    .arg(answerer.problems().isEmpty() ? QString()
                                                                       : QStringLiteral(", ") + answerer.problems().join(QStringLiteral("; ")));
            return false;
        }
        // Measured from the start of the finding tick to the success dialog's Show.
        ms = toMs(watch.endNs - watch.startNs);
        paints = watch.barPaints;
        if (result) {
            bench.split(watch.startNs, watch.endNs, result->programPhases);
            bench.gaps(watch.paintTimes, *result);
        }
        return true;
    };

    for (const int latency : latenciesMs) {
        // The model's added latency for each exchange, in ms.
        bench.boot.setLatency(latency);
        UpdateRunResult result;
        result.latencyMs = latency;
        for (int i = -warmups; i < runs; ++i) {
            double clientMs = 0;
            double programMs = 0;
            int paints = 0;
            // Alternating which goes first evens out drift in the machine's load.
            const bool clientFirst = (i & 1) == 0;
            RunPhases *clientPhases = i < 0 ? nullptr : &result.clientPhases;
            UpdateRunResult *counted = i < 0 ? nullptr : &result;
            // Short-circuit: if the first run fails, the second is not made.
            bool ok = clientFirst ? clientRun(clientMs, clientPhases) && programRun(programMs, paints, counted)
                                  : programRun(programMs, paints, counted) && clientRun(clientMs, clientPhases);
            if (!ok)
                break;
            // The flash must hold the image after both runs of the pair.
            if (bench.boot.flash() != image) {
                outcome.problems << QStringLiteral("the flash does not hold the image after a run");
                break;
            }
            if (i < 0)
                continue;
            result.program.add(programMs);
            result.client.add(clientMs);
            // The ratio is taken within each pair, so a slow spell weighs on both of its halves.
            result.ratio.add(programMs / clientMs);
            result.barRepaints.add(paints);
        }
        // Appended even when the latency stopped early, so its rows show the counted samples it
        // had.
        outcome.results << result;
        // The first problem ends all remaining latencies.
        if (!outcome.problems.isEmpty())
            break;
    }

    // Same window, same bar, same synchronous repaints, no device.
    if (outcome.problems.isEmpty()) {
        for (int i = 0; i < runs; ++i) {
            // Let the window settle (exposed again after the last run's
            // dialogs) before each pass, as it has before each run.
            const qint64 settle = nowNs() + 100 * 1000000LL;
            // The result is ignored. With a 1000 ms limit, the wait ends after the 100 ms settle.
            waitFor(answerer, [&] { return nowNs() >= settle; }, 1000);
            watch.reset();
            // Setting startNs lets the filter count bar paints, which needs a start and no end.
            watch.startNs = nowNs();
            // 513 value changes. The check below requires at least 256 repaints.
            for (int value = 0; value <= 512; ++value)
                watch.bar->setValue(value);
            const qint64 end = nowNs();
            if (watch.barPaints < 256) {
                outcome.problems << QStringLiteral("the bar alone repainted only %1 times").arg(watch.barPaints);
                break;
            }
            outcome.barAlone.add(toMs(end - watch.startNs));
            // Resets the bar for the next pass. This change comes after end and is not timed.
            watch.bar->setValue(0);
        }
    }

    qApp->removeEventFilter(&watch);
    // The filter is removed before the window is destroyed.
    window.reset();
    return outcome;
}
