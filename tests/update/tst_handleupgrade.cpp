// SPDX-License-Identifier: MIT
// The update engine, unchanged, with the real hidapi and the simulated
// bootloader beneath it: the search, one write-and-verify run, its faults.

#include "updatebench.h"

#include "bundledimage.h"
#include "debuglog.h"
#include "dialogwatch.h"
#include "openfiles.h"
#include "valuerange.h"
#include "wiretable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

namespace {

bool sentClosing(const SimBootloader &bootloader)
{
    for (const SimHidExchange &send : bootloader.sends()) {
        if (quint8(send.report.at(1)) == 0xA9)
            return true;
    }
    return false;
}

// Watches for the engine's time-out box from inside its modal loop: notes
// what it shows, then presses OK. The counts logged before it are read as
// it is shown: the search goes on ticking behind it, faster than a look.
class BoxWatcher : public DialogWatch
{
public:
    BoxWatcher(const DebugLog &debugLog, int closeAfterMs)
        : DialogWatch(2)
        , log(debugLog)
        , closeAfter(closeAfterMs)
    {
        qApp->installEventFilter(this);
    }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

    int boxes = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QVector<int> countsWhenShown;   // of the first box

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(object) && countsWhenShown.isEmpty())
            countsWhenShown = log.numbers();
        return false;
    }

    void look() override
    {
        auto *box = qobject_cast<QMessageBox *>(activeDialog());
        if (!box) {
            current = nullptr;
            return;
        }
        if (box != current) {
            current = box;
            ++boxes;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            shown.start();
        }
        if (shown.elapsed() >= closeAfter && box->button(QMessageBox::Ok))
            box->button(QMessageBox::Ok)->click();
    }

private:
    const DebugLog &log;
    const int closeAfter;
    QPointer<QMessageBox> current;
    QElapsedTimer shown;
};

} // namespace

class HandleUpgradeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fullRun();
    void failures_data();
    void failures();
    void refusedClosingStillSucceeds();
    void noHandleLeftOpen();

    void searchGivesUp();
    void secondSearchAfterARun();
    void bootloaderAppears_data();
    void bootloaderAppears();
};

void HandleUpgradeTest::initTestCase()
{
    QVERIFY2(SimTestbed::inMockEnvironment(), "run under umockdev-wrapper");
    QCOMPARE(bundledImage().size(), SimBootloader::FlashSize);
}

void HandleUpgradeTest::fullRun()
{
    UpdateBench bench;
    DebugLog log;
    QVERIFY(bench.engine.loadFirmware());
    bench.plugIn();
    const QByteArray image = bundledImage();

    bench.engine.searchTimer->start(1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.progress.size(), 513, 20000);
    QVERIFY(!bench.engine.searchTimer->isActive());
    QCOMPARE(bench.progress, range(0, 512));

    const QVector<SimHidExchange> seen = bench.bootloader.exchanges();
    QCOMPARE(seen.size(), 770);
    const QString difference = wireDifference(seen, wireTable(image));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(bench.bootloader.flash(), image);
    QVERIFY(!bench.bootloader.isSessionOpen());
    QCOMPARE(log.lines(), QStringList({QStringLiteral("file open successed!!"),
                                               QStringLiteral("open successed!!"),
                                               QStringLiteral("write successed!!"), QStringLiteral("0")}));
    QCOMPARE(searchCount, 1);
}

void HandleUpgradeTest::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("ordinal");       // of the send, request, exchange or block
    QTest::addColumn<int>("offset");        // corrupt: the byte of the block
    QTest::addColumn<int>("lastStep");      // the last progress value before 600
    QTest::addColumn<int>("exchanges");     // all that reached the bootloader
    QTest::addColumn<QString>("logLine");

    // Exchange 1 opens, 2..257 write blocks 0..255, then block n is
    // requested by exchange 258 + 2n and read by 259 + 2n; 770 closes.
    QTest::newRow("opening refused") << "refuse" << 1 << 0 << -1 << 1 << "write fail!!";
    QTest::newRow("block write 0 refused") << "refuse" << 2 << 0 << 0 << 2 << "Upgrade Failed!";
    QTest::newRow("block write 255 refused") << "refuse" << 257 << 0 << 255 << 257 << "Upgrade Failed!";
    QTest::newRow("read-back request 0 refused") << "refuse" << 258 << 0 << 256 << 258 << "Upgrade Filed!2";
    QTest::newRow("read-back request 200 refused") << "refuse" << 458 << 0 << 456 << 658 << "Upgrade Filed!2";
    QTest::newRow("feature read 0 fails") << "fail" << 1 << 0 << 256 << 259 << "Upgrade Filed!3";
    QTest::newRow("feature read 255 fails") << "fail" << 256 << 0 << 511 << 769 << "Upgrade Filed!3";
    QTest::newRow("block 37 reads back wrong, first byte") << "corrupt" << 37 << 0 << 293 << 333 << "Upgrade Filed!4";
    QTest::newRow("block 37 reads back wrong, last byte") << "corrupt" << 37 << 255 << 293 << 333 << "Upgrade Filed!4";
    // Block 200 equals block 199, whose answer still fills the engine's read
    // buffer: only an answer that really arrives can fail the run.
    QTest::newRow("block 200 reads back wrong") << "corrupt" << 200 << 128 << 456 << 659 << "Upgrade Filed!4";
    QTest::newRow("vanishes at block write 10") << "vanish" << 12 << 0 << 10 << 12 << "Upgrade Failed!";
    QTest::newRow("vanishes at feature read 50") << "vanish" << 359 << 0 << 306 << 359 << "Upgrade Filed!3";
}

void HandleUpgradeTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(int, ordinal);
    QFETCH(int, offset);
    QFETCH(int, lastStep);
    QFETCH(int, exchanges);
    QFETCH(QString, logLine);

    UpdateBench bench;
    QVERIFY(bench.engine.loadFirmware());
    const QByteArray image = bundledImage();
    if (fault == QLatin1String("refuse")) {
        bench.bootloader.refuseSend(ordinal);
    } else if (fault == QLatin1String("fail")) {
        bench.bootloader.failRequest(ordinal);
    } else if (fault == QLatin1String("vanish")) {
        bench.bootloader.vanishAt(ordinal);
    } else {
        bench.bootloader.corruptBlock(ordinal, offset);
        if (ordinal == 200)
            QCOMPARE(imageBlock(image, 200), imageBlock(image, 199));
    }
    bench.plugIn();
    DebugLog log;

    bench.engine.searchDevice();

    QCOMPARE(bench.progress, range(0, lastStep) << 600);
    QCOMPARE(bench.bootloader.exchanges().size(), exchanges);
    QVERIFY(!sentClosing(bench.bootloader));
    const QStringList lines = log.lines();
    QCOMPARE(lines.count(logLine), 1);
    QCOMPARE(lines.mid(lines.size() - 2), QStringList({logLine, QStringLiteral("0")}));
    QCOMPARE(bench.plug.isPlugged(), fault != QLatin1String("vanish"));
    QTRY_COMPARE(bench.bootloader.openHandles(), 0);
}

void HandleUpgradeTest::refusedClosingStillSucceeds()
{
    UpdateBench bench;
    QVERIFY(bench.engine.loadFirmware());
    bench.bootloader.refuseSend(514);
    bench.plugIn();

    bench.engine.searchDevice();

    QCOMPARE(bench.progress, range(0, 512));
    const QVector<SimHidExchange> seen = bench.bootloader.exchanges();
    QCOMPARE(seen.size(), 770);
    QCOMPARE(quint8(seen.last().report.at(1)), quint8(0xA9));
    QVERIFY(seen.last().failed());
    QCOMPARE(bench.bootloader.flash(), bundledImage());
}

void HandleUpgradeTest::noHandleLeftOpen()
{
    UpdateBench bench;
    QVERIFY(bench.engine.loadFirmware());
    bench.plugIn();
    bench.engine.searchDevice();    // hidapi sets itself up on first use
    QCOMPARE(bench.progress.last(), 512);
    QTRY_COMPARE(bench.bootloader.openHandles(), 0);
    const int files = openFiles();

    // Successful and failed runs alike.
    for (int run = 0; run < 4; ++run) {
        if (run % 2)
            bench.bootloader.refuseSend(bench.bootloader.sends().size() + 10);
        bench.progress.clear();
        bench.engine.searchDevice();
        QCOMPARE(bench.progress.last(), run % 2 ? 600 : 512);
        QTRY_COMPARE(bench.bootloader.openHandles(), 0);
    }
    QCOMPARE(bench.bootloader.opens(), 5);
    const int after = openFilesSettled(files);
    QVERIFY2(after <= files, qPrintable(QStringLiteral("%1 open files, %2 before").arg(after).arg(files)));
}

void HandleUpgradeTest::searchGivesUp()
{
    UpdateBench bench;
    DebugLog log;
    BoxWatcher watcher(log, 40);

    bench.engine.searchTimer->start(1);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes, 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!bench.engine.searchTimer->isActive(), 5000);

    // The box comes right after the tick that logs 100, the 101st.
    QCOMPARE(watcher.countsWhenShown.size(), 101);
    QCOMPARE(watcher.countsWhenShown, range(0, 100));
    QCOMPARE(watcher.title, QStringLiteral("Velmar Tandem Arc Firmware Updater"));
    QCOMPARE(watcher.text, QStringLiteral("Time Out! Please check device and try again."));
    QCOMPARE(watcher.icon, QMessageBox::Information);
    QCOMPARE(watcher.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The search went on while the box was open, counting past 100 without
    // a second box; once it is closed the search is over.
    QCOMPARE(searchCount, 0);
    const QVector<int> counts = log.numbers();
    QVERIFY2(counts.size() > 102, qPrintable(QString::number(counts.size())));
    QCOMPARE(counts, range(0, counts.size() - 1));
    QTest::qWait(20);
    QCOMPARE(log.numbers(), counts);
    QCOMPARE(watcher.boxes, 1);
    QVERIFY(bench.progress.isEmpty());
}

void HandleUpgradeTest::secondSearchAfterARun()
{
    UpdateBench bench;
    QVERIFY(bench.engine.loadFirmware());
    bench.plugIn();
    bench.engine.searchTimer->start(1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.progress.size(), 513, 20000);
    QCOMPARE(searchCount, 1);
    bench.plug.unplug();

    DebugLog log;
    BoxWatcher watcher(log, 0);
    bench.engine.searchTimer->start(1);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes, 1, 20000);
    // Counting went on from 1: the box comes right after the 100th fruitless tick.
    QCOMPARE(watcher.countsWhenShown.size(), 100);
    QCOMPARE(watcher.countsWhenShown, range(1, 100));
    QTRY_VERIFY(!bench.engine.searchTimer->isActive());
    QCOMPARE(bench.progress.size(), 513);
}

void HandleUpgradeTest::bootloaderAppears_data()
{
    QTest::addColumn<int>("fruitlessTicks");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("countAfter");
    QTest::newRow("mid-search") << 5 << 0 << 1;
    // The box is open when it turns up: the run goes on there and then, and
    // closing the box afterwards ends the search.
    QTest::newRow("behind the time-out box") << 110 << 1 << 0;
}

void HandleUpgradeTest::bootloaderAppears()
{
    QFETCH(int, fruitlessTicks);
    QFETCH(int, boxes);
    QFETCH(int, countAfter);

    UpdateBench bench;
    QVERIFY(bench.engine.loadFirmware());
    DebugLog log;
    BoxWatcher watcher(log, boxes ? 1500 : 0);
    bench.plug.plugInAfterTicks(bench.engine.searchTimer, fruitlessTicks, bench.bus, 1);

    bench.engine.searchTimer->start(1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.progress.size(), 513, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);

    QCOMPARE(bench.progress, range(0, 512));
    QCOMPARE(log.numbers(), range(0, fruitlessTicks - 1) << 0);
    QVERIFY(!bench.engine.searchTimer->isActive());
    QCOMPARE(searchCount, countAfter);
    QCOMPARE(bench.bootloader.flash(), bundledImage());
    QCOMPARE(watcher.boxes, boxes);
    if (boxes)
        QVERIFY(watcher.countsWhenShown.size() < fruitlessTicks); // the box came first
}

QTEST_MAIN(HandleUpgradeTest)
#include "tst_handleupgrade.moc"
