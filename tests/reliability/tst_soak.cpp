// SPDX-License-Identifier: MIT
// Hundreds of update runs in one process, faults of every kind at random
// places mixed with successes, as a long session of the program would see
// them. Every run must end as its fault demands, and at the end the
// process must hold no more descriptors or memory than after warming up.
//
// The seed is printed; VORLANE_SOAK_SEED=<number> repeats a sequence.

#include "faultbench.h"
#include "openfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <malloc.h>

// AddressSanitizer: GCC says so by a macro, Clang by a feature test.
constexpr bool UnderAsan =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

using Run::Fault;

namespace {

constexpr int Runs = 300;
// What 300 runs may add and still be noise: pages and caches that settle
// late. Measured: up to 150 KiB of VmRSS and 60 KiB of heap in use. Leaks
// that matter are larger: 700 bytes kept per exchange came to 100 MiB over
// these runs, 8 KiB kept per run to 2.4 MiB; a leaked device handle shows
// in the descriptors.
constexpr qint64 RssSlackKiB = 2048;
constexpr qint64 HeapSlackKiB = 512;

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 heapInUseKiB()
{
    return qint64(mallinfo2().uordblks / 1024);
}

struct Planned
{
    Fault fault;
    int position;
    int offset;
};

// A quarter of the runs succeed; the rest fail in one of four ways at a
// random place.
Planned plan(QRandomGenerator &random)
{
    switch (random.bounded(8)) {
    case 0:
    case 1:
        return {Fault::None, 0, 0};
    case 2:
    case 3: {
        int exchange;
        do {
            exchange = random.bounded(1, Run::Exchanges + 1);
        } while (Run::stepAt(exchange).role == Run::Role::Read);
        return {Fault::RefuseSend, exchange, 0};
    }
    case 4:
        return {Fault::FailRead, Run::readExchange(random.bounded(Run::Blocks)), 0};
    case 5:
    case 6:
        return {Fault::Vanish, random.bounded(1, Run::Exchanges + 1), 0};
    default:
        return {Fault::Corrupt, random.bounded(Run::Blocks), random.bounded(Run::Blocks)};
    }
}

} // namespace

class Soak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manyRuns();
};

void Soak::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
}

void Soak::manyRuns()
{
    bool given = false;
    const quint32 seed = quint32(qEnvironmentVariable("VORLANE_SOAK_SEED").toUInt(&given));
    const quint32 used = given ? seed : QRandomGenerator::system()->generate();
    qInfo("seed %u (VORLANE_SOAK_SEED=%u repeats this run)", used, used);
    QRandomGenerator random(used);

    FaultBench bench;
    QVERIFY2(bench.ready(), "firmware image or umockdev hook missing");

    // Warm-up: one run of each kind, so that hidapi, udev, Qt and the
    // allocator have set themselves up before anything is counted.
    const QString first = bench.warmUp();
    QVERIFY2(first.isEmpty(), qPrintable(first));
    const Planned warmUp[] = {{Fault::None, 0, 0},
                              {Fault::RefuseSend, 100, 0},
                              {Fault::FailRead, Run::readExchange(5), 0},
                              {Fault::Vanish, 400, 0},
                              {Fault::Corrupt, 7, 3}};
    for (const Planned &run : warmUp) {
        const QString wrong = bench.check(run.fault, run.position, run.offset);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("warm-up, ") + wrong));
    }

    const int filesBefore = openFiles();
    const qint64 rssBefore = residentKiB();
    const qint64 heapBefore = heapInUseKiB();
    QElapsedTimer clock;
    clock.start();

    int kinds[5] = {};
    for (int run = 1; run <= Runs; ++run) {
        const Planned next = plan(random);
        ++kinds[int(next.fault)];
        const QString wrong = bench.check(next.fault, next.position, next.offset);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("seed %1, run %2: %3").arg(used).arg(run).arg(wrong)));
    }

    const qint64 elapsed = clock.elapsed();
    const int filesAfter = openFiles();
    const qint64 rssAfter = residentKiB();
    const qint64 heapAfter = heapInUseKiB();
    qInfo("%d runs in %.1f s: %d without fault, %d refused sends, %d failed reads, %d vanished, %d wrong read-backs",
          Runs, elapsed / 1000.0, kinds[int(Fault::None)], kinds[int(Fault::RefuseSend)], kinds[int(Fault::FailRead)],
          kinds[int(Fault::Vanish)], kinds[int(Fault::Corrupt)]);
    qInfo("open files %d -> %d; VmRSS %lld -> %lld KiB (%+lld); heap in use %lld -> %lld KiB (%+lld)", filesBefore,
          filesAfter, rssBefore, rssAfter, rssAfter - rssBefore, heapBefore, heapAfter, heapAfter - heapBefore);

    QCOMPARE(filesAfter, filesBefore);
    QVERIFY(rssBefore > 0 && rssAfter > 0);
    if (UnderAsan) {
        // AddressSanitizer keeps freed memory in quarantine and brings its
        // own allocator, so neither figure means anything there; its leak
        // check at exit stands in for these.
        qInfo("memory bound not applied under AddressSanitizer");
        return;
    }
    QVERIFY2(rssAfter - rssBefore < RssSlackKiB,
             qPrintable(QStringLiteral("VmRSS grew by %1 KiB over %2 runs").arg(rssAfter - rssBefore).arg(Runs)));
    QVERIFY2(heapAfter - heapBefore < HeapSlackKiB,
             qPrintable(QStringLiteral("heap in use grew by %1 KiB over %2 runs").arg(heapAfter - heapBefore).arg(Runs)));
}

QTEST_MAIN(Soak)
#include "tst_soak.moc"
