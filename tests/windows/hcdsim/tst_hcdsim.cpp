// SPDX-License-Identifier: MIT
// The simulated host-controller driver under Wine, asked directly through
// DeviceIoControl (hcdprobe.exe): the records it answers, Windows' size
// rules (too small: error 122 and nothing; room for part: error 234 with
// the part), the two-step name reads, the failures a table asks for, and
// its log of every open, request and close.

#include "hcdsimsession.h"

#include <QtTest>

#include <vector>

namespace {

// ROOT0's port 2 holds a hub whose enumeration failed; EXT's port 1 a hub
// whose name is not reported.
const char Table[] = R"(# the driver's own cases
controller 0 ROOT0
controller 1 ROOT1
fail 1 root-hub-name-full
hub ROOT0 3
port ROOT0 1 connected device chip
port ROOT0 2 failed-enumeration hub EXT
port ROOT0 3 connected device stall
hub EXT 2
port EXT 1 connected hub -
port EXT 2 connected device text:é
fail EXT connection-information 2
hub ROOT1 0
)";

// The string descriptor of "VO60V168".
const QString ChipDescriptor = QStringLiteral("120356004f00360030005600310036003800");
// A descriptor request for string 0xAC in language 0x6068, 255 bytes,
// request type and request left zero as the walk leaves them.
QString stringRequest(int port, const char *value = "ac03")
{
    return QStringLiteral("%1").arg(port, 2, 16, QChar('0')) + QStringLiteral("000000" "0000") + QLatin1String(value)
           + QStringLiteral("6860" "ff00");
}

QStringList lines(const QByteArray &output)
{
    return QString::fromUtf8(output).remove('\r').split('\n', Qt::SkipEmptyParts);
}

} // namespace

// One group of requests to one device, and what hcdprobe prints for it.
struct Row
{
    explicit Row(const char *name)
        : name(name)
    {
    }
    Row &operator<<(const QString &name)
    {
        device = name;
        return *this;
    }
    // The requests first, then the lines expected.
    Row &operator<<(const QStringList &lines)
    {
        (lists++ == 0 ? requests : expected) = lines;
        return *this;
    }

    const char *name;
    QString device;
    QStringList requests; // code, in, out, input bytes; repeated
    QStringList expected;
    int lists = 0;
};

std::vector<Row> rows()
{
    std::vector<Row> table;

    // Actual length 16: the 4-byte length, "ROOT0" and its zero.
    table.emplace_back("root hub name in two steps")
        << "HCD0" << QStringList{"220408", "0", "6", "", "220408", "0", "16", "", "220408", "0", "5", ""}
        << QStringList{"open ok", "ok bytes=6 data=100000005200",
                       "ok bytes=16 data=1000000052004f004f00540030000000", "fail error=122"};
    table.emplace_back("root hub name failing at its second step")
        << "HCD1" << QStringList{"220408", "0", "6", "", "220408", "0", "16", ""}
        << QStringList{"open ok", "ok bytes=6 data=100000005200", "fail error=31"};
    table.emplace_back("no such controller") << "HCD2" << QStringList{} << QStringList{"open error=2"};

    // Node type 0, hub descriptor: length 9, type 0x29, 3 ports at byte 6.
    table.emplace_back("node information")
        << "ROOT0" << QStringList{"220408", "76", "76", "", "220408", "75", "75", ""}
        << QStringList{"open ok", "ok bytes=76 data=0000000009290300003200" + QString(130, '0'), "fail error=122"};
    table.emplace_back("a hub without ports")
        << "ROOT1" << QStringList{"220408", "76", "76", ""}
        << QStringList{"open ok", "ok bytes=76 data=0000000009290000003200" + QString(130, '0')};

    // Index, device descriptor (18), configuration, low speed, DeviceIsHub
    // at 24, address, open pipes at 27, ConnectionStatus at 31, pipes of 11.
    const QString device = QStringLiteral("01000000" "120100020000004009120175000000000001" "01" "00" "00" "0200"
                                          "02000000" "01000000");
    const QString pipes = QStringLiteral("0705810308000800000000" "0705820308000800000000");
    table.emplace_back("connection information")
        << "ROOT0"
        << QStringList{"22040c", "365", "365", "01", "22040c", "365", "365", "02", "22040c", "365", "365", "03",
                       "22040c", "35", "35", "01", "22040c", "34", "34", "01", "22040c", "365", "365", "00",
                       "22040c", "365", "365", "04"}
        << QStringList{"open ok", "ok bytes=57 data=" + device + pipes,
                       // A hub whatever its state: DeviceIsHub 1, state 2, nothing else.
                       "ok bytes=35 data=02000000" + QString(40, '0') + "01" "0000" "00000000" "02000000",
                       "ok bytes=57 data=03000000120100020000004009120375000000000001" "01" "00" "00" "0400"
                       "02000000" "01000000" + pipes,
                       "more bytes=35 data=" + device, "fail error=122", "fail error=87", "fail error=87"};
    table.emplace_back("connection information failing on one port")
        << "EXT" << QStringList{"22040c", "365", "365", "01", "22040c", "365", "365", "02"}
        << QStringList{"open ok",
                       "ok bytes=46 data=01000000120100020900004009120100000000000001" "01" "00" "01" "0200"
                       "01000000" "01000000" "0705810308000800000000",
                       "fail error=31"};

    // Header (index, setup), then what the device sent: as much as the
    // record holds. The hub makes GET_DESCRIPTOR of the record's value,
    // index and length; only string 0xAC in language 0x6068 is known.
    table.emplace_back("descriptor request")
        << "ROOT0"
        << QStringList{"220410", "267", "267", stringRequest(1), "220410", "20", "20", stringRequest(1),
                       "220410", "267", "267", stringRequest(3), "220410", "267", "267", stringRequest(2),
                       "220410", "267", "267", stringRequest(1, "ab03"), "220410", "11", "11", stringRequest(1)}
        << QStringList{"open ok", "ok bytes=30 data=" + stringRequest(1) + ChipDescriptor,
                       "ok bytes=20 data=" + stringRequest(1) + ChipDescriptor.left(16), "fail error=31",
                       "fail error=1167", "fail error=31", "fail error=122"};
    table.emplace_back("a hub's own answer, and a device's beyond a hub")
        << "EXT" << QStringList{"220410", "267", "267", stringRequest(1), "220410", "267", "267", stringRequest(2)}
        << QStringList{"open ok", "fail error=31", "ok bytes=16 data=" + stringRequest(2) + "0403e900"};

    // Index, actual length (the whole record), then the name.
    table.emplace_back("connection name in two steps")
        << "ROOT0"
        << QStringList{"220414", "10", "10", "02", "220414", "16", "16", "02", "220414", "10", "10", "01",
                       "220414", "9", "9", "02"}
        << QStringList{"open ok", "ok bytes=10 data=02000000100000004500",
                       "ok bytes=16 data=02000000" "10000000" "4500" "5800" "5400" "0000",
                       "ok bytes=10 data=010000000a0000000000", "fail error=122"};
    table.emplace_back("a hub without a name")
        << "EXT" << QStringList{"220414", "10", "10", "01"}
        << QStringList{"open ok", "ok bytes=10 data=010000000a0000000000"};
    table.emplace_back("an unknown control") << "ROOT0" << QStringList{"220418", "4", "4", ""}
                                        << QStringList{"open ok", "fail error=1"};

    return table;
}

class HcdSimTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();

private:
    std::vector<Row> table = rows();
    QStringList output; // hcdprobe's lines for every row, in groups
    QStringList log;    // the driver's log
};

// Every row in one Wine session: the driver reads one table per start.
void HcdSimTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(HcdSimSession::programsDir() + QStringLiteral("/hcdsim.sys")),
             qPrintable(HcdSimSession::programsDir()));
    HcdSimSession sim;
    QVERIFY2(sim.create(QString::fromUtf8(Table)), qPrintable(sim.lastError()));
    QStringList arguments;
    for (const Row &row : table) {
        if (!arguments.isEmpty())
            arguments << QStringLiteral("--");
        arguments << row.device << row.requests;
    }
    const QByteArray printed = sim.run(QStringLiteral("hcdprobe"), arguments);
    QVERIFY2(!printed.isNull(), qPrintable(sim.lastError() + '\n' + sim.logText()));
    output = lines(printed);
    log = sim.log();
    QVERIFY2(!log.isEmpty() && log.first() == QLatin1String("ready"), qPrintable(sim.logText()));
    QVERIFY2(log.last() == QLatin1String("mark probe-end"), qPrintable(sim.logText()));
}

void HcdSimTest::answers_data()
{
    QTest::addColumn<int>("row");
    for (std::size_t k = 0; k < table.size(); ++k)
        QTest::newRow(table[k].name) << int(k);
}

void HcdSimTest::answers()
{
    QFETCH(int, row);
    const QString &device = table[row].device;
    const QStringList &requests = table[row].requests;
    const QStringList &expected = table[row].expected;

    const QString header = QStringLiteral("group %1 %2").arg(row).arg(device);
    const int at = output.indexOf(header);
    QVERIFY2(at >= 0, qPrintable(header));
    int end = at + 1;
    while (end < output.size() && !output[end].startsWith(QLatin1String("group ")))
        ++end;
    QCOMPARE(output.mid(at + 1, end - at - 1), expected);

    // The log: the open, one line per request with its sizes, the close
    // of the same handle; nothing for an open that fails.
    const int from = log.indexOf(QStringLiteral("mark group %1").arg(row));
    QVERIFY(from >= 0);
    const QStringList group = HcdLog::before(log.mid(from + 1), QStringLiteral("group %1").arg(row + 1));
    const QStringList steps = HcdLog::steps(HcdLog::before(group, QStringLiteral("probe-end")));
    if (expected.first() != QLatin1String("open ok")) {
        QCOMPARE(steps, QStringList{});
        return;
    }
    QCOMPARE(steps.size(), requests.size() / 4 + 2);
    QCOMPARE(steps.first(), "open " + device);
    QCOMPARE(steps.last(), "close " + device);
    for (int k = 0; k < requests.size() / 4; ++k) {
        const QString sizes = QStringLiteral(" in=%1 out=%2 -> ").arg(requests[4 * k + 1], requests[4 * k + 2]);
        QVERIFY2(steps[k + 1].startsWith(device + ' ') && steps[k + 1].contains(sizes), qPrintable(steps[k + 1]));
    }
    QCOMPARE(HcdLog::openHandles(group), QStringList{});
}

QTEST_GUILESS_MAIN(HcdSimTest)
#include "tst_hcdsim.moc"
