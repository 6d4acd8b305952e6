// SPDX-License-Identifier: MIT
#include "probedstart.h"

#include "samples.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

ProbedStart startProbed(const ProbedStartOptions &options)
{
    ProbedStart start;
    int pipeFds[2];
    // Both ends are close-on-exec. Only the dup2 action below lets the write end survive into the
    // child, under the same descriptor number written into fdVariable.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        start.problem = QStringLiteral("pipe failed");
        return start;
    }

    // LD_PRELOAD and XDG_RUNTIME_DIR are dropped because they are set anew below. Including the
    // equals sign in the prefix matches only those exact names.
    std::vector<QByteArray> dropped = {"LD_PRELOAD=", "XDG_RUNTIME_DIR=", "VORLANE_BENCH_"};
    dropped.insert(dropped.end(), options.dropped.begin(), options.dropped.end());
    std::vector<QByteArray> variables;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        bool keep = true;
        for (const QByteArray &prefix : dropped)
            keep &= !variable.startsWith(prefix);
        if (keep)
            variables.push_back(variable);
    }
    QByteArray preload = qgetenv("LD_PRELOAD");
    // With an existing preload A, the result is A:probe. With none, it is the probe alone.
    preload += (preload.isEmpty() ? "" : ":") + QByteArray(options.probe);
    variables.push_back("LD_PRELOAD=" + preload);
    variables.push_back("XDG_RUNTIME_DIR=" + options.runtimeDir.toLocal8Bit());
    variables.insert(variables.end(), options.added.begin(), options.added.end());
    variables.push_back(options.fdVariable + '=' + QByteArray::number(pipeFds[1]));
    std::vector<char *> envp;
    // envp points into the buffers held by variables, which must stay alive until posix_spawn has
    // run.
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Only the write end crosses into the child, without its close-on-exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], pipeFds[1]);
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Copied into a writable array because argv takes non-const char pointers.
    char binary[] = VORLANE_BINARY;
    char *argv[] = {binary, nullptr};

    // Taken before the spawn, so the measured time includes process creation.
    start.startNs = nowNs();
    const int spawned = posix_spawn(&start.child, binary, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // On failure, the read end is closed as well and child is left unset, so the caller has
    // nothing to reap.
    if (spawned != 0) {
        ::close(pipeFds[0]);
        start.problem = QStringLiteral("cannot start %1").arg(QString::fromLocal8Bit(binary));
        return start;
    }
    start.readFd = pipeFds[0];
    return start;
}
