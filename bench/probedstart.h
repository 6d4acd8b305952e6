// SPDX-License-Identifier: MIT
#ifndef PROBEDSTART_H
#define PROBEDSTART_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <vector>

// The real vorlane binary, started with a probe preloaded after whatever
// is preloaded already (umockdev's library), in a runtime folder of its
// own so that no other copy's lock stops it. The probe writes to the pipe
// whose write end the variable fdVariable names; only that end crosses
// into the child. The child gets this process's environment less the
// variables it is given anew, the display's and the benchmark's own, plus
// those in added.
struct ProbedStart
{
    pid_t child = 0;
    int readFd = -1;        // the pipe's read end, the caller's to close
    qint64 startNs = 0;     // just before the spawn
    QString problem;        // empty when the binary started

    bool started() const { return problem.isEmpty(); }
};

struct ProbedStartOptions
{
    const char *probe = nullptr;        // the preloaded library
    QByteArray fdVariable;              // e.g. VORLANE_BENCH_PROMPT_FD
    QString runtimeDir;
    std::vector<QByteArray> dropped;    // variable prefixes left out, besides the given ones
    std::vector<QByteArray> added;      // NAME=value
    bool quiet = false;                 // standard output and error to /dev/null
};

ProbedStart startProbed(const ProbedStartOptions &options);

#endif // PROBEDSTART_H
