// SPDX-License-Identifier: MIT
// Every exchange of an update run fails once, in every way it can: a
// refused send, a failed feature read, the device pulled out there; and
// every block reads back wrong once. Each run must stop at that exchange
// with one 600 whose previous value names it, send nothing more, and leave
// no device handle or descriptor behind. One engine and one simulated
// machine serve all runs, as in a long session of the program.

#include "faultbench.h"
#include "openfiles.h"

#include <QElapsedTimer>
#include <QtTest>

using Run::Fault;

Q_DECLARE_METATYPE(Run::Fault)

class FaultSweep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedSend_data();
    void refusedSend();
    void failedRead_data();
    void failedRead();
    void vanishes_data();
    void vanishes();
    void wrongReadBack_data();
    void wrongReadBack();

private:
    // Rows for every exchange that the fault can hit.
    static void exchangeRows(Fault fault);
    void sweep();

    FaultBench *bench = nullptr;
    QElapsedTimer clock;
    int filesAtStart = 0;
    int runs = 0;
};

void FaultSweep::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    clock.start();
    bench = new FaultBench;
    QVERIFY2(bench->ready(), "firmware image or umockdev hook missing");
    // Runs without a fault first: they must pass for the faults to mean
    // anything, and the exchange map that every expectation rests on must
    // match the wire.
    QString wrong = bench->warmUp();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    filesAtStart = openFiles();
    const Run::Outcome clean = bench->run(Fault::None, 0);
    wrong = Run::mismatch(Run::expected(Fault::None, 0), clean);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    wrong = Run::mapMismatch(clean.wire);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    runs += 2;
}

void FaultSweep::cleanupTestCase()
{
    const int files = openFiles();
    delete bench;
    qInfo("%d runs in %.1f s; %d open files at the end, %d at the start", runs, clock.elapsed() / 1000.0, files,
          filesAtStart);
    QCOMPARE(files, filesAtStart);
}

void FaultSweep::exchangeRows(Fault fault)
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("offset");
    for (int exchange = 1; exchange <= Run::Exchanges; ++exchange) {
        const bool isRead = Run::stepAt(exchange).role == Run::Role::Read;
        if ((fault == Fault::RefuseSend && isRead) || (fault == Fault::FailRead && !isRead))
            continue;
        QTest::addRow("%s", qPrintable(Run::describe(fault, exchange))) << fault << exchange << 0;
    }
}

void FaultSweep::sweep()
{
    QFETCH(Fault, fault);
    QFETCH(int, position);
    QFETCH(int, offset);
    const QString wrong = bench->check(fault, position, offset);
    ++runs;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void FaultSweep::refusedSend_data()
{
    exchangeRows(Fault::RefuseSend);
}

void FaultSweep::refusedSend()
{
    sweep();
}

void FaultSweep::failedRead_data()
{
    exchangeRows(Fault::FailRead);
}

void FaultSweep::failedRead()
{
    sweep();
}

void FaultSweep::vanishes_data()
{
    exchangeRows(Fault::Vanish);
}

void FaultSweep::vanishes()
{
    sweep();
}

void FaultSweep::wrongReadBack_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("offset");
    // Block n has its byte n inverted: every block and every offset once.
    for (int block = 0; block < Run::Blocks; ++block)
        QTest::addRow("%s", qPrintable(Run::describe(Fault::Corrupt, block, block))) << Fault::Corrupt << block << block;
}

void FaultSweep::wrongReadBack()
{
    sweep();
}

QTEST_MAIN(FaultSweep)
#include "tst_faultsweep.moc"
