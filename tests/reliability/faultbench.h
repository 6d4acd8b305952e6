// SPDX-License-Identifier: MIT
#ifndef FAULTBENCH_H
#define FAULTBENCH_H

// One engine and one simulated machine for many update runs in a row, each
// with at most one fault: what a run must end with, and what it did.
//
// The 770 exchanges of a run, counted from 1: exchange 1 opens, 2..257
// write blocks 0..255, block n's read-back is requested by 258 + 2n and
// read by 259 + 2n, and 770 closes.

#include "handleupgrade.h"
#include "simhidexchange.h"
#include "simtestbed.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

class SimBootloader;

namespace Run {

constexpr int Exchanges = 770;
constexpr int Reads = 256;
constexpr int Blocks = 256;

enum class Fault {
    None,
    RefuseSend,     // at an exchange that is a send
    FailRead,       // at an exchange that is a feature read
    Vanish,         // the device is pulled out at an exchange
    Corrupt,        // a block reads back with one byte inverted
};

enum class Role { Open, Write, Request, Read, Close };

struct Step
{
    Role role;
    int block;      // -1 for opening and closing
};

Step stepAt(int exchange);
// The exchange that reads block n back.
int readExchange(int block);
// "exchange 37 (block write 35)"
QString where(int exchange);
QString describe(Fault fault, int position, int offset = 0);

// What the engine must do: the progress values in order, how many
// exchanges reach the device, the log line of the failure (empty for
// success) and the whole log of the run.
struct Expected
{
    QVector<int> progress;
    int exchanges = 0;
    QString failureLine;
    bool closingSent = false;
    QStringList log;
};

// position: an exchange (1..770), or a block for Corrupt.
Expected expected(Fault fault, int position);

// What the engine did.
struct Outcome
{
    QVector<SimHidExchange> wire;   // as the device recorded them
    QVector<int> progress;
    int recorded = 0;           // exchanges the device recorded
    int nodeCalls = 0;          // feature calls that reached the node, a gone device's included
    int closingSends = 0;
    QStringList log;
    int handlesAfterRun = 0;    // on the device's node, before it is unplugged
    int filesBefore = 0;        // this process's descriptors before plugging in
    int filesAfter = 0;         // and once the device is unplugged and gone
    bool flashMatches = false;  // the device holds the image
};

// Empty when the outcome is what was expected, else every difference.
QString mismatch(const Expected &want, const Outcome &got);

// Checks stepAt() against the exchanges of a faultless run, which every
// expectation rests on. Empty when they agree.
QString mapMismatch(const QVector<SimHidExchange> &wire);

} // namespace Run

class FaultBench
{
public:
    FaultBench();
    ~FaultBench();
    FaultBench(const FaultBench &) = delete;
    FaultBench &operator=(const FaultBench &) = delete;

    bool ready() const { return imageLoaded && hookInstalled; }
    QByteArray image() const { return firmware; }

    // Plugs a fresh bootloader in, sets the fault, lets the engine find it
    // and run, then unplugs it. A fresh device each time keeps the
    // device's exchange record from growing over thousands of runs.
    Run::Outcome run(Run::Fault fault, int position, int offset = 0);

    // A run without a fault, checked in all but the descriptor count: call
    // it first. Empty when the run was right.
    QString warmUp();

    // Runs and compares; empty when the run was right.
    QString check(Run::Fault fault, int position, int offset = 0);

    // Feature calls on the watched device's node, counted as umockdev
    // hands them to the device: a vanished device records none of them.
    struct NodeWatch
    {
        std::atomic<void *> handler{nullptr};
        std::atomic<int> calls{0};
    };

private:
    SimTestbed testbed;
    QString bus;
    HandleUpgrade engine;
    QByteArray firmware;
    QVector<int> progress;
    bool imageLoaded = false;
    bool hookInstalled = false;
    unsigned int signalId = 0;
    unsigned long hookId = 0;
    NodeWatch watch;
};

#endif // FAULTBENCH_H
