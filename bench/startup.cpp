// SPDX-License-Identifier: MIT
#include "startup.h"

#include "probedstart.h"
#include "simtestbed.h"
#include "vorlane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

// How long one spawned start may take to report its paint before the child is killed.
constexpr int PromptLimitMs = 20000;

// Notes the prompt's first paint in this process, then says OK to it.
class PromptWatch : public QObject
{
public:
    // Zero means not painted yet. The caller resets it before each construction.
    qint64 paintedNs = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Only the first paint after a reset counts. The click is queued, so it runs from the
        // event loop after this paint event is handled, not inside it.
        if (!paintedNs && event->type() == QEvent::Paint && object->inherits("DescriptionDlg")) {
            paintedNs = nowNs();
            if (auto *ok = object->findChild<QAbstractButton *>(QStringLiteral("Home_OK")))
                QMetaObject::invokeMethod(ok, &QAbstractButton::click, Qt::QueuedConnection);
        }
        return false;
    }
};

// The real binary, started with the probe, to its painted prompt.
bool spawnToPrompt(const QString &runtimeDir, double &ms, QString &problem)
{
    ProbedStartOptions options;
    options.probe = PROMPT_PROBE;
    options.fdVariable = "VORLANE_BENCH_PROMPT_FD";
    options.runtimeDir = runtimeDir;
    const ProbedStart started = startProbed(options);
    if (!started.started()) {
        problem = started.problem;
        return false;
    }
    const pid_t child = started.child;
    const qint64 start = started.startNs;

    pollfd wait{started.readFd, POLLIN, 0};
    char byte = 0;
    int ready;
    do {
        // An interrupted poll is retried with the full limit again.
        ready = ::poll(&wait, 1, PromptLimitMs);
    } while (ready < 0 && errno == EINTR);
    // End-of-file from a child that died reads 0 bytes, so it counts as not painted.
    const bool painted = ready == 1 && ::read(started.readFd, &byte, 1) == 1;
    // Taken before the close and the reap, so reaping is not part of the time.
    const qint64 end = nowNs();
    ::close(started.readFd);
    // A child that reported has already ended itself through the probe. Only one that did not is
    // killed.
    if (!painted)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!painted) {
        problem = QStringLiteral("the started program never painted its connect prompt");
        return false;
    }
    ms = toMs(end - start);
    return true;
}

} // namespace

StartupResult benchStartup(int starts, int warmups)
{
    StartupResult result;
    // Nothing attached; nothing is asked of the bus before the prompt anyway.
    SimTestbed testbed;
    // A bus with nothing on it.
    testbed.addBus(1);

    QTemporaryDir runtimeDir;
    // Negative i are warm-ups. All starts share one runtime folder. If the folder could not be
    // made, no start runs and no problem is noted.
    for (int i = -warmups; i < starts && runtimeDir.isValid(); ++i) {
        double ms = 0;
        QString problem;
        if (!spawnToPrompt(runtimeDir.path(), ms, problem)) {
            result.problems << problem;
            break;
        }
        if (i >= 0)
            result.processStart.add(ms);
    }

    PromptWatch watch;
    // A filter on the application sees the events of every object.
    qApp->installEventFilter(&watch);
    // The first construction in a process also loads fonts, styles and
    // pictures for good; it is the warm-up.
    for (int i = -std::max(warmups, 1); i < starts; ++i) {
        watch.paintedNs = 0;
        const qint64 start = nowNs();
        auto window = std::make_unique<Vorlane>();
        // Checked right after the constructor returns, so the prompt must have painted during
        // construction. The window is destroyed at the end of each pass.
        if (!watch.paintedNs || !window->isVisible()) {
            result.problems << QStringLiteral("the connect prompt did not come up in-process");
            break;
        }
        if (i >= 0)
            result.construction.add(toMs(watch.paintedNs - start));
    }
    // Removed before watch goes out of scope.
    qApp->removeEventFilter(&watch);
    return result;
}
