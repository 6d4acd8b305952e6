// SPDX-License-Identifier: MIT
#include "startup.h"

#include "simtestbed.h"
#include "vorlane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

extern char **environ;

namespace {

constexpr int PromptLimitMs = 20000;

// Notes the prompt's first paint in this process, then says OK to it.
class PromptWatch : public QObject
{
public:
    qint64 paintedNs = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!paintedNs && event->type() == QEvent::Paint && object->inherits("DescriptionDlg")) {
            paintedNs = nowNs();
            if (auto *ok = object->findChild<QAbstractButton *>(QStringLiteral("Home_OK")))
                QMetaObject::invokeMethod(ok, &QAbstractButton::click, Qt::QueuedConnection);
        }
        return false;
    }
};

// The real binary, with the probe preloaded after umockdev's library, in
// a runtime folder of its own so that no other copy's lock stops it.
bool spawnToPrompt(const QString &runtimeDir, double &ms, QString &problem)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        problem = QStringLiteral("pipe failed");
        return false;
    }

    QByteArray preload = qgetenv("LD_PRELOAD");
    preload += (preload.isEmpty() ? "" : ":") + QByteArray(PROMPT_PROBE);
    std::vector<QByteArray> variables;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (!variable.startsWith("LD_PRELOAD=") && !variable.startsWith("XDG_RUNTIME_DIR=")
            && !variable.startsWith("VORLANE_BENCH_PROMPT_FD="))
            variables.push_back(variable);
    }
    variables.push_back("LD_PRELOAD=" + preload);
    variables.push_back("XDG_RUNTIME_DIR=" + runtimeDir.toLocal8Bit());
    variables.push_back("VORLANE_BENCH_PROMPT_FD=" + QByteArray::number(pipeFds[1]));
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Only the write end crosses into the child, without its close-on-exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], pipeFds[1]);
    char binary[] = VORLANE_BINARY;
    char *argv[] = {binary, nullptr};

    pid_t child = 0;
    const qint64 start = nowNs();
    const int spawned = posix_spawn(&child, binary, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        problem = QStringLiteral("cannot start %1").arg(QString::fromLocal8Bit(binary));
        return false;
    }

    pollfd wait{pipeFds[0], POLLIN, 0};
    char byte = 0;
    int ready;
    do {
        ready = ::poll(&wait, 1, PromptLimitMs);
    } while (ready < 0 && errno == EINTR);
    const bool painted = ready == 1 && ::read(pipeFds[0], &byte, 1) == 1;
    const qint64 end = nowNs();
    ::close(pipeFds[0]);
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
    testbed.addBus(1);

    QTemporaryDir runtimeDir;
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
    qApp->installEventFilter(&watch);
    // The first construction in a process also loads fonts, styles and
    // pictures for good; it is the warm-up.
    for (int i = -std::max(warmups, 1); i < starts; ++i) {
        watch.paintedNs = 0;
        const qint64 start = nowNs();
        auto window = std::make_unique<Vorlane>();
        if (!watch.paintedNs || !window->isVisible()) {
            result.problems << QStringLiteral("the connect prompt did not come up in-process");
            break;
        }
        if (i >= 0)
            result.construction.add(toMs(watch.paintedNs - start));
    }
    qApp->removeEventFilter(&watch);
    return result;
}
