// SPDX-License-Identifier: MIT
#ifndef LOOPWAIT_H
#define LOOPWAIT_H

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Turns this thread's event loop (the simulated devices answer on it)
// until done() holds, looked at whenever the sender emits the signal and
// every 100 ms; false when the limit passes first. It blocks in the loop
// rather than spinning: a busy wait would take a core from Wine on a
// two-core machine.
template <typename Sender, typename Signal>
bool waitInLoop(Sender *sender, Signal signal, const std::function<bool()> &done, int limitMs)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    if (done())
        return true;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(100);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Turns the loop for a while.
inline void turnLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

#endif // LOOPWAIT_H
