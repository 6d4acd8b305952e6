// SPDX-License-Identifier: MIT
#include "footprint.h"

#include "preload.h"
#include "probedstart.h"
#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"
#include "virtualscreen.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


using Identity = SimController::Identity;

namespace {

constexpr quint8 InstalledVersion = 110;
constexpr int ControllerPort = 2;
constexpr int TickMs = 10;
constexpr int UsbQuietMs = 250;
// The walk takes a few seconds; the engine's own time-out comes after ten.
constexpr int WalkLimitMs = 60000;
constexpr char GlVariable[] = "QT_XCB_GL_INTEGRATION";

// The controller in normal mode on one bus, a keyboard on another. It keeps
// a version report waiting, so the first status poll shows the version.
// Asked for its chip string it leaves for its bootloader, but only once the
// program is done with its USB node: with the program in another process, a
// node that leaves in the middle of a transfer leaves libusb waiting.
struct Machine
{
    Machine()
        : tree(testbed)
        , controller(testbed, tree.log())
        , bus1(tree.addBus(1))
        , bus2(tree.addBus(2))
    {
        tree.addDevice(bus2, 1, SimUsbTree::keyboard());
        QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
        ticker.start(TickMs);
        sinceLastRequest.start();
    }

    // In normal mode for the next start.
    void reset()
    {
        switching = false;
        chipAsked.storeRelease(0);
        controller.unplug(Identity::Bootloader);
        controller.plugIn(Identity::NormalMode, bus1, ControllerPort);
        controller.usb(Identity::NormalMode)->setRequestHook([this](const SimUsbRequest &request) {
            if (request.isStringRequest(SimController::ChipStringIndex, SimController::ChipLanguage))
                chipAsked.storeRelease(1);
        });
    }

    void tick()
    {
        const int logged = tree.log()->requests().size();
        if (logged != loggedRequests) {
            loggedRequests = logged;
            sinceLastRequest.restart();
        }
        if (switching || !controller.isPlugged(Identity::NormalMode))
            return;
        if (controller.hid(Identity::NormalMode).waitingInputReports() == 0)
            controller.sendVersionReport(InstalledVersion);
        if (!chipAsked.loadAcquire() || sinceLastRequest.elapsed() < UsbQuietMs)
            return;
        switching = true;
        controller.unplug(Identity::NormalMode);
        QTimer::singleShot(SimController::DefaultReturnDelayMs, &ticker, [this] {
            controller.plugIn(Identity::Bootloader, bus1, ControllerPort);
        });
    }

    SimTestbed testbed;
    SimUsbTree tree;
    SimController controller;
    const QString bus1;
    const QString bus2;
    QTimer ticker;
    QAtomicInt chipAsked{0};    // set on umockdev's thread
    bool switching = false;
    int loggedRequests = 0;
    QElapsedTimer sinceLastRequest;
};

double toMiB(qint64 kilobytes)
{
    return double(kilobytes) / 1024;
}

struct Walk
{
    double startMs = -1;
    qint64 promptRss = -1;
    qint64 promptPss = -1;
    qint64 updatedRss = -1;
    qint64 updatedPss = -1;
    QString failure;
    QString lastLine;   // what the probe said last
};

// Fills in a Walk from the probe's lines; true once the walk is over.
bool takeLine(const QByteArray &line, qint64 spawnedNs, Walk &walk)
{
    walk.lastLine = QString::fromUtf8(line);
    const QList<QByteArray> fields = line.split(' ');
    const QByteArray &what = fields.at(0);
    if (what == "painted") {
        walk.startMs = toMs(nowNs() - spawnedNs);
    } else if ((what == "prompt" || what == "updated") && fields.size() == 3) {
        (what == "prompt" ? walk.promptRss : walk.updatedRss) = fields.at(1).toLongLong();
        (what == "prompt" ? walk.promptPss : walk.updatedPss) = fields.at(2).toLongLong();
        return what == "updated";
    } else {
        walk.failure = QString::fromUtf8(line);
        return true;
    }
    return false;
}

// One start of the real binary, walked to the success dialog. The event
// loop turns meanwhile: the simulated controller switches to its
// bootloader on this thread.
Walk walkOnce(const QString &display, const QString &runtimeDir, bool glxIntegration)
{
    Walk walk;
    ProbedStartOptions options;
    options.probe = FOOTPRINT_PROBE;
    options.fdVariable = "VORLANE_BENCH_FOOTPRINT_FD";
    options.runtimeDir = runtimeDir;
    options.dropped = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "QT_XCB_GL_INTEGRATION="};
    options.added = {"DISPLAY=" + display.toLocal8Bit(), "QT_QPA_PLATFORM=xcb"};
    if (glxIntegration)
        options.added.push_back(QByteArray(GlVariable) + "=xcb_glx");
    // The program's debug lines would drown the table.
    options.quiet = true;
    const ProbedStart start = startProbed(options);
    if (!start.started()) {
        walk.failure = start.problem;
        return walk;
    }
    const int readFd = start.readFd;
    const pid_t child = start.child;
    const qint64 spawnedNs = start.startNs;

    QEventLoop loop;
    QByteArray pending;
    bool over = false;
    QSocketNotifier notifier(readFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char buffer[256];
        const ssize_t got = ::read(readFd, buffer, sizeof buffer);
        if (got <= 0) {
            if (!over)
                walk.failure = QStringLiteral("the program ended before the success dialog");
            over = true;
        } else {
            pending.append(buffer, int(got));
            int newline;
            while (!over && (newline = pending.indexOf('\n')) >= 0) {
                over = takeLine(pending.left(newline), spawnedNs, walk);
                pending.remove(0, newline + 1);
            }
        }
        if (over) {
            notifier.setEnabled(false);
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        walk.failure = QStringLiteral("no success dialog within %1 s (the probe's last line: %2)")
                           .arg(WalkLimitMs / 1000)
                           .arg(walk.lastLine.isEmpty() ? QStringLiteral("none") : walk.lastLine);
        loop.quit();
    });
    limit.start(WalkLimitMs);
    loop.exec();
    notifier.setEnabled(false);
    ::close(readFd);
    ::kill(child, SIGKILL); // gone already unless the walk failed
    int status = 0;
    ::waitpid(child, &status, 0);
    return walk;
}

} // namespace

FootprintResult benchFootprint(int starts)
{
    FootprintResult result;
    VirtualScreen screen;
    if (!screen.start(withoutPreload(QProcessEnvironment::systemEnvironment()))) {
        result.problems << screen.lastError();
        return result;
    }
    Machine machine;
    QTemporaryDir runtimeDir;

    struct Setting
    {
        bool glx;
        const char *name;
    };
    const Setting settings[] = {{false, "xcb"}, {true, "xcb+glx"}};
    for (const Setting &setting : settings) {
        FootprintCase entry;
        entry.name = QString::fromLatin1(setting.name);
        for (int i = 0; i < starts; ++i) {
            machine.reset();
            const Walk walk = walkOnce(screen.display(), runtimeDir.path(), setting.glx);
            if (!walk.failure.isEmpty()) {
                result.problems << QStringLiteral("%1: %2").arg(entry.name, walk.failure);
                break;
            }
            entry.startMs.add(walk.startMs);
            entry.promptRssMb.add(toMiB(walk.promptRss));
            entry.promptPssMb.add(toMiB(walk.promptPss));
            entry.updatedRssMb.add(toMiB(walk.updatedRss));
            entry.updatedPssMb.add(toMiB(walk.updatedPss));
        }
        result.cases << entry;
    }
    return result;
}
