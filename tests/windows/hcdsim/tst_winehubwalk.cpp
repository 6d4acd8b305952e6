// SPDX-License-Identifier: MIT
// The product's Windows hub walk under Wine, over the real CreateFileA,
// DeviceIoControl and CloseHandle, answered by the simulated host-controller
// driver (hcdsim.sys) from a table: which requests it sends and in which
// order, which devices get the chip string request, the count, that every
// failure is passed over silently and that every handle it opened is closed.

#include "hcdsimsession.h"

#include <QtTest>

namespace {

// Controllers 2 and 9 only (gaps, and the last number); on controller 2 a
// hub below a hub, a hub whose enumeration failed, every connection state,
// and a device without the string.
const char Tree[] = R"(controller 9 ROOT9
controller 2 ROOT2
hub ROOT9 1
port ROOT9 1 connected device chip
hub ROOT2 12
port ROOT2 1 connected device chip
port ROOT2 2 connected hub OUTER
port ROOT2 3 failed-enumeration device chip
port ROOT2 4 general-failure device chip
port ROOT2 5 overcurrent device chip
port ROOT2 6 not-enough-power device chip
port ROOT2 7 9 device chip
port ROOT2 10 connected device stall
port ROOT2 12 failed-enumeration hub LOST
hub OUTER 4
port OUTER 1 connected hub INNER
port OUTER 3 connected device chip
hub INNER 2
port INNER 2 connected device chip
hub LOST 1
port LOST 1 connected device chip
)";

// The ports of Tree that hold hubs, and those whose state is not "connected".
const QStringList TreeHubPorts{"ROOT2 port=2", "OUTER port=1", "ROOT2 port=12"};
const QStringList TreeUnconnected{"ROOT2 port=3", "ROOT2 port=4", "ROOT2 port=5", "ROOT2 port=6", "ROOT2 port=7"};

// Something fails at every step of the walk; two devices stay reachable.
const char Failures[] = R"(controller 0 ROOTA
fail 0 root-hub-name
controller 1 ROOTB
fail 1 root-hub-name-full
controller 2 NOWHERE
controller 4 ROOTC
controller 5 ROOTD
controller 8 ROOTF
hub ROOTA 1
port ROOTA 1 connected device chip
hub ROOTB 1
port ROOTB 1 connected device chip
hub ROOTC 1
port ROOTC 1 connected device chip
fail ROOTC node-information
hub ROOTD 7
port ROOTD 1 connected device chip
fail ROOTD connection-information 1
port ROOTD 2 connected hub H2
fail ROOTD connection-name 2
port ROOTD 3 connected hub H3
fail ROOTD connection-name-full 3
port ROOTD 4 connected hub -
port ROOTD 5 connected device chip
fail ROOTD descriptor 5
port ROOTD 6 connected hub GONE
port ROOTD 7 connected device chip
hub H2 1
port H2 1 connected device chip
hub H3 1
port H3 1 connected device chip
hub ROOTF 1
port ROOTF 1 connected device chip
)";

// The chip's string descriptor as bytes in hex, and its UTF-16 units.
const char ChipUnits[] = "56004f00360030005600310036003800";

struct Walk
{
    int printed = -1;      // the count the program printed
    QStringList log;       // the driver's log up to the walk's end
    QString marked;        // the count the program wrote into the log
    QString failure;       // why there is no walk
};

Walk walk(const QString &table)
{
    Walk result;
    HcdSimSession sim;
    if (!sim.create(table)) {
        result.failure = sim.lastError();
        return result;
    }
    const QByteArray output = sim.run(QStringLiteral("hubwalkprobe"));
    const QStringList log = sim.log();
    if (output.isNull()) {
        result.failure = sim.lastError() + '\n' + sim.logText();
        return result;
    }
    bool number = false;
    result.printed = output.trimmed().toInt(&number);
    const QStringList marks = log.filter(QRegularExpression(QStringLiteral("^mark walk-end count=")));
    if (!number || marks.size() != 1 || log.first() != QLatin1String("ready")) {
        result.failure = QStringLiteral("output '%1'\n%2").arg(QString::fromUtf8(output), sim.logText());
        return result;
    }
    result.marked = marks.first().section('=', 1);
    result.log = HcdLog::before(log, QStringLiteral("walk-end count=") + result.marked);
    return result;
}

// The nodes opened, in order.
QStringList opened(const QStringList &log)
{
    QStringList nodes;
    for (const QString &step : HcdLog::steps(log))
        if (step.startsWith(QLatin1String("open ")))
            nodes << step.mid(5);
    return nodes;
}

// Handles still open whenever the walk opens a host controller: it must
// have closed everything of the one before.
QStringList openAcrossControllers(const QStringList &log)
{
    QStringList left;
    for (int k = 0; k < log.size(); ++k) {
        if (log[k].startsWith(QLatin1String("open HCD")))
            left << HcdLog::openHandles(log.mid(0, k));
    }
    return left;
}

} // namespace

class WineHubWalkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void noController();
    void requestSequence();
    void depthFirstOrder();
    void hubsReceiveNoStringRequest();
    void onlyConnectedDevicesAsked();
    void everyHandleClosed();
    void failuresSkippedSilently();
    void answerChecks();

private:
    Walk tree;
};

void WineHubWalkTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(HcdSimSession::programsDir() + QStringLiteral("/hubwalkprobe.exe")),
             qPrintable(HcdSimSession::programsDir()));
    // One walk over the tree serves the cases that look at it.
    tree = walk(QString::fromUtf8(Tree));
    QVERIFY2(tree.failure.isEmpty(), qPrintable(tree.failure));
}

void WineHubWalkTest::noController()
{
    const Walk none = walk(QString());
    QVERIFY2(none.failure.isEmpty(), qPrintable(none.failure));
    // The program set the count to 42 before the walk.
    QCOMPARE(none.printed, 0);
    QCOMPARE(none.marked, QStringLiteral("0"));
    QCOMPARE(HcdLog::steps(none.log), QStringList{});
}

// Every request of a small tree, its record sizes and its place: names read
// in two steps, the hub's name converted to the ANSI code page and opened,
// the hub below walked before the next port, handles closed on the way out.
void WineHubWalkTest::requestSequence()
{
    const Walk small = walk(QStringLiteral("controller 0 ROOT\n"
                                           "hub ROOT 2\n"
                                           "port ROOT 1 connected hub HÜB-é\n"
                                           "port ROOT 2 connected device chip\n"
                                           "hub HÜB-é 1\n"
                                           "port HÜB-é 1 connected device text:VO60V16\n"));
    QVERIFY2(small.failure.isEmpty(), qPrintable(small.failure));
    const QString setup = QStringLiteral("setup=0000,03ac,6068,255 in=267 out=267");
    const QStringList expected{
        "open HCD0",
        "HCD0 root-hub-name in=0 out=6 -> ok 6",
        "HCD0 root-hub-name in=0 out=14 -> ok 14",
        "open ROOT",
        "ROOT node-information in=76 out=76 -> ok 76",
        "ROOT connection-information port=1 in=365 out=365 -> ok 46",
        "ROOT connection-name port=1 in=10 out=10 -> ok 10",
        "ROOT connection-name port=1 in=20 out=20 -> ok 20",
        "open HÜB-é",
        "HÜB-é node-information in=76 out=76 -> ok 76",
        "HÜB-é connection-information port=1 in=365 out=365 -> ok 57",
        "HÜB-é descriptor port=1 " + setup + " -> ok 28",
        "close HÜB-é",
        "ROOT connection-information port=2 in=365 out=365 -> ok 57",
        "ROOT descriptor port=2 " + setup + " -> ok 30",
        "close ROOT",
        "close HCD0",
    };
    QCOMPARE(HcdLog::steps(small.log), expected);
    QCOMPARE(small.printed, 1);
}

void WineHubWalkTest::depthFirstOrder()
{
    // Controller 2 before 9; on ROOT2 port 1, then the hub on port 2 down
    // to INNER before OUTER's port 3, then port 10, then the hub on port 12.
    QCOMPARE(HcdLog::stringRequests(tree.log),
             (QStringList{"ROOT2 port=1", "INNER port=2", "OUTER port=3", "ROOT2 port=10", "LOST port=1",
                          "ROOT9 port=1"}));
    QCOMPARE(opened(tree.log), (QStringList{"HCD2", "ROOT2", "OUTER", "INNER", "LOST", "HCD9", "ROOT9"}));
    QCOMPARE(tree.printed, 5);
    QCOMPARE(tree.marked, QStringLiteral("5"));
}

void WineHubWalkTest::hubsReceiveNoStringRequest()
{
    const QStringList asked = HcdLog::stringRequests(tree.log);
    for (const QString &hub : TreeHubPorts) {
        QVERIFY2(!asked.contains(hub), qPrintable(hub));
        // Each was taken for a hub: its name was asked for.
        const QString node = hub.section(' ', 0, 0), port = hub.section(' ', 1);
        QVERIFY2(!tree.log.filter(QRegularExpression("^" + node + " #\\d+ connection-name " + port + " ")).isEmpty(),
                 qPrintable(hub));
    }
    // Root hubs and the hubs below are opened, never asked for a string.
    QCOMPARE(asked.size(), 6);
}

void WineHubWalkTest::onlyConnectedDevicesAsked()
{
    const QStringList asked = HcdLog::stringRequests(tree.log);
    for (const QString &port : TreeUnconnected)
        QVERIFY2(!asked.contains(port), qPrintable(port));
    // Every port was looked at, the empty ones included.
    for (int port = 1; port <= 12; ++port)
        QVERIFY2(!tree.log.filter(QRegularExpression(QStringLiteral("^ROOT2 #\\d+ connection-information port=%1 ").arg(port))).isEmpty(),
                 qPrintable(QString::number(port)));
}

void WineHubWalkTest::everyHandleClosed()
{
    QCOMPARE(HcdLog::openHandles(tree.log), QStringList{});
    QCOMPARE(openAcrossControllers(tree.log), QStringList{});
    QCOMPARE(opened(tree.log).size(), 7);
}

void WineHubWalkTest::failuresSkippedSilently()
{
    const Walk failing = walk(QString::fromUtf8(Failures));
    QVERIFY2(failing.failure.isEmpty(), qPrintable(failing.failure));
    const QString setup = QStringLiteral("setup=0000,03ac,6068,255 in=267 out=267");
    const QStringList expected{
        // The name's first step fails: nothing more of controller 0.
        "open HCD0", "HCD0 root-hub-name in=0 out=6 -> failed 0", "close HCD0",
        // Its second step fails.
        "open HCD1", "HCD1 root-hub-name in=0 out=6 -> ok 6", "HCD1 root-hub-name in=0 out=16 -> failed 0",
        "close HCD1",
        // A root hub that is not there; no controller 3.
        "open HCD2", "HCD2 root-hub-name in=0 out=6 -> ok 6", "HCD2 root-hub-name in=0 out=20 -> ok 20",
        "close HCD2",
        // The hub's node information fails.
        "open HCD4", "HCD4 root-hub-name in=0 out=6 -> ok 6", "HCD4 root-hub-name in=0 out=16 -> ok 16",
        "open ROOTC", "ROOTC node-information in=76 out=76 -> failed 0", "close ROOTC", "close HCD4",
        // Port by port: connection information fails on 1; the hub name's
        // first step on 2, its second on 3; no name on 4; the string request
        // on 5; a name without a hub on 6; 7 answers.
        "open HCD5", "HCD5 root-hub-name in=0 out=6 -> ok 6", "HCD5 root-hub-name in=0 out=16 -> ok 16",
        "open ROOTD", "ROOTD node-information in=76 out=76 -> ok 76",
        "ROOTD connection-information port=1 in=365 out=365 -> failed 0",
        "ROOTD connection-information port=2 in=365 out=365 -> ok 46",
        "ROOTD connection-name port=2 in=10 out=10 -> failed 0",
        "ROOTD connection-information port=3 in=365 out=365 -> ok 46",
        "ROOTD connection-name port=3 in=10 out=10 -> ok 10",
        "ROOTD connection-name port=3 in=14 out=14 -> failed 0",
        "ROOTD connection-information port=4 in=365 out=365 -> ok 46",
        "ROOTD connection-name port=4 in=10 out=10 -> ok 10",
        "ROOTD connection-information port=5 in=365 out=365 -> ok 57",
        "ROOTD descriptor port=5 " + setup + " -> failed 0",
        "ROOTD connection-information port=6 in=365 out=365 -> ok 46",
        "ROOTD connection-name port=6 in=10 out=10 -> ok 10",
        "ROOTD connection-name port=6 in=18 out=18 -> ok 18",
        "ROOTD connection-information port=7 in=365 out=365 -> ok 57",
        "ROOTD descriptor port=7 " + setup + " -> ok 30",
        "close ROOTD", "close HCD5",
        // No controllers 6 and 7; 8 is walked.
        "open HCD8", "HCD8 root-hub-name in=0 out=6 -> ok 6", "HCD8 root-hub-name in=0 out=16 -> ok 16",
        "open ROOTF", "ROOTF node-information in=76 out=76 -> ok 76",
        "ROOTF connection-information port=1 in=365 out=365 -> ok 57",
        "ROOTF descriptor port=1 " + setup + " -> ok 30",
        "close ROOTF", "close HCD8",
    };
    QCOMPARE(HcdLog::steps(failing.log), expected);
    QCOMPARE(failing.printed, 2);
    QCOMPARE(HcdLog::openHandles(failing.log), QStringList{});
}

// Answers on ten ports of one hub; each but the first two would read as the
// chip's name if its defect went unnoticed.
void WineHubWalkTest::answerChecks()
{
    const QString units = QString::fromLatin1(ChipUnits);
    const QString table = "controller 0 ROOT\n"
                          "hub ROOT 10\n"
                          "port ROOT 1 connected device chip\n"
                          "port ROOT 2 connected device hex:1603" + units + "0000" "5800\n"
                          "port ROOT 3 connected device text:VO60V168X\n"
                          "port ROOT 4 connected device text:vo60v168\n"
                          "port ROOT 5 connected device text:VO60V16\n"
                          "port ROOT 6 connected device hex:1303" + units + "58\n"
                          "port ROOT 7 connected device hex:1202" + units + "\n"
                          "port ROOT 8 connected device hex:1403" + units + "\n"
                          "port ROOT 9 connected device hex:1203" + units + "0000\n"
                          "port ROOT 10 connected device stall\n";
    const Walk answers = walk(table);
    QVERIFY2(answers.failure.isEmpty(), qPrintable(answers.failure));
    QStringList all;
    for (int port = 1; port <= 10; ++port)
        all << QStringLiteral("ROOT port=%1").arg(port);
    QCOMPARE(HcdLog::stringRequests(answers.log), all);
    QCOMPARE(answers.printed, 2);
}

QTEST_GUILESS_MAIN(WineHubWalkTest)
#include "tst_winehubwalk.moc"
