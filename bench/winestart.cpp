// SPDX-License-Identifier: MIT
#include "winestart.h"
#include "loopwait.h"

#include "simtestbed.h"
#include "wineupdater.h"
#include "wizardtitle.h"
#include "wizardwalk.h"
#include "xsession.h"

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <vector>

namespace {

constexpr int StartLimitMs = 90000;
constexpr qint64 SettledNs = 1000 * 1000000LL;
constexpr unsigned long LookPauseMs = 8;
constexpr int GoneLimitMs = 10000;
// Between starts, for Wine to tidy up after the one killed.
constexpr int PauseMs = 500;
// A window Wine has mapped but Qt has not drawn yet is one colour; the
// prompt's picture and text bring many.
constexpr int DrawnColours = 16;

int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width() && colours.size() < DrawnColours; ++x)
            colours.insert(line[x]);
    }
    return colours.size();
}

// Reads the screen from its own X connection on its own thread, so that
// the simulated devices' loop on the main thread goes on.
class PromptLook : public QThread
{
public:
    PromptLook(const QString &display, qint64 startNs)
        : display(display)
        , startNs(startNs)
    {
    }

    // From spawn to the first look that saw the final picture; negative
    // when none settled in time.
    double paintedMs = -1;
    QString problem;
    Samples intervals;

protected:
    void run() override
    {
        XSession x(display);
        if (!x.isConnected()) {
            problem = x.lastError();
            return;
        }
        struct Look
        {
            qint64 ns;
            uint picture;
        };
        std::vector<Look> looks;
        QImage last;
        qint64 sameSince = 0;
        qint64 previousNs = 0;
        while (nowNs() - startNs < StartLimitMs * 1000000LL) {
            const qint64 now = nowNs();
            if (previousNs)
                intervals.add(toMs(now - previousNs));
            previousNs = now;
            QImage picture;
            for (const XWindow &window : x.windows(wizardWindowTitle()))
                if (WizardWindows::isPrompt(window))
                    picture = x.picture(window);
            if (!picture.isNull()) {
                looks.push_back({now, qHashBits(picture.constBits(), size_t(picture.sizeInBytes()))});
                if (picture != last) {
                    last = picture;
                    sameSince = now;
                } else if (now - sameSince >= SettledNs && colourCount(last) >= DrawnColours) {
                    for (const Look &look : looks)
                        if (look.picture == looks.back().picture) {
                            paintedMs = toMs(look.ns - startNs);
                            return;
                        }
                }
            }
            QThread::msleep(LookPauseMs);
        }
        problem = last.isNull() ? QStringLiteral("no connect prompt came") : QStringLiteral("the connect prompt was not drawn");
    }

private:
    const QString display;
    const qint64 startNs;
};

// One start: the milliseconds to the painted prompt, or negative.
double timeStart(WineUpdater &updater, Samples &intervals, QStringList &problems)
{
    const qint64 start = nowNs();
    QProcess *program = updater.start();
    PromptLook look(updater.display(), start);
    look.start();
    waitInLoop(&look, &QThread::finished, [&] { return look.isFinished(); }, StartLimitMs + 10000);
    look.wait();
    const bool running = program->state() == QProcess::Running;
    program->kill();
    program->waitForFinished(GoneLimitMs);
    if (!look.problem.isEmpty() || look.paintedMs < 0 || !running) {
        problems << QStringLiteral("vorlane.exe: %1").arg(running ? look.problem : QStringLiteral("it ended before the prompt was drawn"));
        return -1;
    }
    intervals.add(look.intervals.median());
    return look.paintedMs;
}

} // namespace

WineStartResult benchWineStart(int warmStarts, int coldStarts)
{
    WineStartResult result;
    SimTestbed testbed;
    testbed.addBus(1);
    WineUpdater updater;
    Samples intervals;

    for (int i = 0; i < coldStarts; ++i) {
        if (!updater.create()) {
            result.problems << updater.lastError();
            return result;
        }
        const double ms = timeStart(updater, intervals, result.problems);
        updater.end();
        if (ms < 0)
            return result;
        result.cold.add(ms);
    }

    if (!updater.create()) {
        result.problems << updater.lastError();
        return result;
    }
    // Keeps Wine's server and its services running between the starts:
    // cmd's pause waits on its input, which stays open.
    QProcess *idle = updater.session().start(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("pause")});
    for (int i = -1; i < warmStarts; ++i) {
        turnLoopFor(PauseMs);
        const double ms = timeStart(updater, intervals, result.problems);
        if (ms < 0)
            break;
        if (idle->state() != QProcess::Running) {
            result.problems << QStringLiteral("the idle program that keeps Wine running ended");
            break;
        }
        if (i >= 0)
            result.warm.add(ms);
    }
    updater.end();
    result.lookIntervalMs = intervals.isEmpty() ? 0 : intervals.median();
    return result;
}
