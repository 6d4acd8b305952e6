// SPDX-License-Identifier: MIT
#include "wineupdaterun.h"
#include "loopwait.h"

#include "bundledimage.h"
#include "simcontroller.h"
#include "simtestbed.h"
#include "updateronscreen.h"
#include "wineupdater.h"
#include "wiretable.h"
#include "wizardwalk.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace WizardWindows;

namespace {

// Has to equal the size of the wire table; prepare refuses to go on when it does not.
constexpr int ExchangesPerRun = 770;
constexpr int StartLimitMs = 90000;
constexpr int StepLimitMs = 30000;
constexpr int RunLimitMs = 120000;
// Update does nothing until a status poll (one a second) has seen the
// bootloader: pressed again when no exchange follows.
constexpr int UpdatePresses = 8;
// How long each press of Update waits for the first exchange before pressing again; with eight
// presses that is at most about 16 s.
constexpr int FirstExchangeMs = 2000;
constexpr unsigned long DeviceLookMs = 20;
// No new exchange for this long ends the watch of the device, and the walk then looks for the
// closing dialog.
constexpr int QuietMs = 3000;
// Between runs, for Wine to tidy up after the process that ended.
constexpr int PauseMs = 1000;

QString clientPath()
{
    return WineSession::windowsBuild() + QStringLiteral("/bench/vorlane_wineclient.exe");
}

// Members are built in declaration order: table is derived from image, controller needs testbed,
// and screen needs updater, so reordering the fields would hand them unbuilt objects.
class Bench
{
public:
    // Plugs the simulated controller in with its bootloader identity, so every run talks to the
    // same bootloader model.
    explicit Bench(const QString &picturesDir)
        : image(bundledImage())
        , table(wireTable(image))
        , controller(testbed)
        , screen(updater, picturesDir)
    {
        controller.plugIn(SimController::Identity::Bootloader, testbed.addBus(1), 2);
    }

    // Has to succeed before either run. It checks the image and table, checks that the client
    // exists, writes the image for the client into the temporary folder and creates the Wine
    // prefix.
    bool prepare(QStringList &problems)
    {
        if (image.size() != SimBootloaderModel::FlashSize || table.size() != ExchangesPerRun) {
            problems << QStringLiteral("no firmware image in the resource bundle");
            return false;
        }
        if (!QFileInfo::exists(clientPath())) {
            problems << QStringLiteral("no %1: run tools/windows/build.sh").arg(clientPath());
            return false;
        }
        const QString imageFile = files.filePath(QStringLiteral("image.bin"));
        QFile file(imageFile);
        // A short write counts as a failure too, not only a failed open.
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
            problems << QStringLiteral("cannot write %1").arg(imageFile);
            return false;
        }
        file.close();
        if (!updater.create()) {
            problems << updater.lastError();
            return false;
        }
        return true;
    }

    // One run of either side: the milliseconds from its first exchange's
    // arrival to its last's, or a negative value with the problem noted.
    // The program is left in its success dialog, and killed.
    double programRun(QString &problem, WriteGaps *gaps)
    {
        const int before = startRun();
        SimBootloaderModel &boot = bootModel();
        // The whole walk is bounded by the prompt limit plus the run limit plus two step limits.
        const UpdaterRun run = screen.run(QStringLiteral("update"), [&](WizardWalk &w) {
            const XWindow prompt = w.waitForWindow(QStringLiteral("the connect prompt"), StartLimitMs, isPrompt, isMainWindow);
            w.click(prompt, PromptOk);
            const XWindow main = w.waitForWindow(QStringLiteral("the main window"), StepLimitMs, isMainWindow, isPrompt);
            // Exchange counts are taken relative to before, because the bootloader's log keeps
            // growing over all runs.
            for (int press = 0; boot.exchangeCount() == before; ++press) {
                if (press == UpdatePresses)
                    w.fail(QStringLiteral("no exchange after Update was pressed %1 times").arg(UpdatePresses));
                w.click(main, UpdateButton);
                QElapsedTimer pressed;
                pressed.start();
                while (boot.exchangeCount() == before && pressed.elapsed() < FirstExchangeMs && !w.hasEnded())
                    QThread::msleep(DeviceLookMs);
            }
            // The screen is left alone during the run: only the device is
            // looked at, as during the client's.
            // A run that stops short ends in a dialog: looked for once the
            // device has heard nothing for a while.
            QElapsedTimer quiet;
            quiet.start();
            // Stops at 770 new exchanges, after three quiet seconds, or when the walk has ended;
            // seen starts at the current count, so the quiet timer only restarts on real progress.
            for (int seen = boot.exchangeCount(); seen < before + ExchangesPerRun && quiet.elapsed() < QuietMs
                 && !w.hasEnded();) {
                QThread::msleep(DeviceLookMs);
                const int now = boot.exchangeCount();
                if (now != seen)
                    quiet.restart();
                seen = now;
            }
            // The not-successful dialog fails the walk at once instead of waiting out the step
            // limit.
            w.waitForWindow(QStringLiteral("the success dialog"), StepLimitMs, [&](const XWindow &window) {
                if (isNotSuccessful(window))
                    w.fail(QStringLiteral("the not-successful dialog came"));
                return isSuccess(window);
            }, nothing);
        }, StartLimitMs + RunLimitMs + 2 * StepLimitMs);
        if (!run.walked) {
            problem = QStringLiteral("vorlane.exe: %1").arg(run.failure);
            return -1;
        }
        return endRun(before, QStringLiteral("vorlane.exe"), problem, gaps);
    }

    double clientRun(QString &problem, WriteGaps *gaps)
    {
        const int before = startRun();
        const QString result = files.filePath(QStringLiteral("client.txt"));
        // Removed first, so that a "DONE passed" line left by an earlier run cannot pass this one.
        QFile::remove(result);
        QProcess *client = updater.session().start(
            clientPath(), {WineSession::windowsPath(result), WineSession::windowsPath(files.filePath(QStringLiteral("image.bin")))});
        const bool ended = waitInLoop(client, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                                      [client] { return client->state() == QProcess::NotRunning; }, RunLimitMs);
        QFile said(result);
        const QByteArray line = said.open(QIODevice::ReadOnly) ? said.readAll().trimmed() : QByteArray("(no result file)");
        // A run passes only when the client ended, exited normally with code 0 and wrote exactly
        // "DONE passed".
        if (!ended || client->exitStatus() != QProcess::NormalExit || client->exitCode() != 0 || line != "DONE passed") {
            if (!ended)
                client->kill();
            problem = QStringLiteral("vorlane_wineclient.exe %1: %2")
                          .arg(ended ? QStringLiteral("ended with %1").arg(client->exitCode()) : QStringLiteral("did not end"),
                               QString::fromLocal8Bit(line));
            return -1;
        }
        return endRun(before, QStringLiteral("vorlane_wineclient.exe"), problem, gaps);
    }

    void end() { updater.end(); }

private:
    SimBootloaderModel &bootModel() { return controller.bootloader().bootloaderModel(); }

    // Erased, so that only this run can put the image there.
    int startRun()
    {
        // The pause comes first, so Wine's tidying after the previous process falls outside the
        // timed exchanges.
        turnLoopFor(PauseMs);
        // Filling the whole flash with one value means that a later match with the image can only
        // come from this run.
        bootModel().setFlash(QByteArray(SimBootloaderModel::FlashSize, '\x5A'));
        return bootModel().exchangeCount();
    }

    double endRun(int before, const QString &who, QString &problem, WriteGaps *gaps)
    {
        const QVector<SimHidExchange> log = bootModel().exchanges();
        const QVector<SimHidExchange> run = log.mid(before);
        // Checks in order: exactly 770 new exchanges, then the same wire traffic as the table,
        // then the image in flash.
        if (run.size() != ExchangesPerRun) {
            problem = QStringLiteral("%1 made %2 exchanges, not %3").arg(who).arg(run.size()).arg(ExchangesPerRun);
            return -1;
        }
        const QString difference = wireDifference(run, table);
        if (!difference.isEmpty()) {
            problem = QStringLiteral("%1: %2").arg(who, difference);
            return -1;
        }
        if (bootModel().flash() != image) {
            problem = QStringLiteral("%1 left the flash without the image").arg(who);
            return -1;
        }
        if (gaps) {
            Samples odd;
            Samples even;
            // Block b's gap is the arrival of exchange b+1 minus that of exchange b, so block 1
            // gives run[2] − run[1] and goes to odd. Each run adds only its medians.
            for (int block = 1; block < SimBootloaderModel::BlockCount; ++block)
                (block % 2 ? odd : even).add(toMs(run.at(block + 1).timeNs - run.at(block).timeNs));
            gaps->odd.add(odd.median());
            gaps->even.add(even.median());
        }
        // Timed by the device's own arrival stamps, from the first exchange to the last.
        return toMs(run.constLast().timeNs - run.constFirst().timeNs);
    }

    const QByteArray image;
    const QVector<WireReport> table;
    SimTestbed testbed;
    SimController controller;
    WineUpdater updater;
    UpdaterOnScreen screen;
    QTemporaryDir files;
};

} // namespace

WineUpdateResult benchWineUpdateRuns(int runs, int warmups, const QString &picturesDir)
{
    WineUpdateResult result;
    Bench bench(picturesDir);
    if (!bench.prepare(result.problems))
        return result;
    // Iterations below zero are warm-ups: with one warm-up, i = −1 runs a pair that is checked but
    // not counted.
    for (int i = -warmups; i < runs; ++i) {
        // Alternating which goes first evens out drift in the machine's load.
        const bool clientFirst = (i & 1) == 0;
        QString problem;
        double program = -1;
        double client = -1;
        WriteGaps *programGaps = i < 0 ? nullptr : &result.programGaps;
        WriteGaps *clientGaps = i < 0 ? nullptr : &result.clientGaps;
        if (clientFirst) {
            // The second side runs only if the first succeeded, so problem always holds the first
            // failure.
            client = bench.clientRun(problem, clientGaps);
            if (client >= 0)
                program = bench.programRun(problem, programGaps);
        } else {
            program = bench.programRun(problem, programGaps);
            if (program >= 0)
                client = bench.clientRun(problem, clientGaps);
        }
        // One failure ends the whole bench; the pairs not yet run are not attempted.
        if (program < 0 || client < 0) {
            result.problems << problem;
            break;
        }
        if (i < 0)
            continue;
        result.program.add(program);
        result.client.add(client);
        // Taken per pair, back to back, not as a ratio of the medians.
        result.ratio.add(program / client);
    }
    bench.end();
    return result;
}
