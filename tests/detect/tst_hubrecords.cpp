// SPDX-License-Identifier: MIT
// The records of Windows' USB hub I/O controls as the walk writes and reads
// them: every offset and size is a fixed part of Windows' interface, so a
// record is laid out here byte by byte, not through the code under test.

#include "chipanswer.h"
#include "hubrecords.h"
#include "usbrequests.h"

#include <QtTest>

#include <vector>

namespace {

// A record of size bytes that are all different from what the walk looks
// for, so a read at a wrong offset shows.
std::vector<unsigned char> noise(std::size_t size)
{
    // Byte k is 0x40 plus 13 times k, kept to its low eight bits, so neighbouring bytes differ:
    // bytes 0 to 3 are 0x40, 0x4D, 0x5A and 0x67, and byte 20 wraps from 0x144 to 0x44.
    std::vector<unsigned char> record(size);
    for (std::size_t k = 0; k < size; ++k)
        record[k] = static_cast<unsigned char>(0x40 + k * 13);
    return record;
}

// Writes value little-endian into the four bytes from at, lowest byte first: 0x0102 at 0 gives 02
// 01 00 00. The caller keeps at plus 4 within the record.
void put32(std::vector<unsigned char> &record, std::size_t at, quint32 value)
{
    for (int k = 0; k < 4; ++k)
        record[at + std::size_t(k)] = static_cast<unsigned char>(value >> (8 * k));
}

// A UTF-16LE name in a record: header bytes, then the name, then a zero unit.
std::vector<unsigned char> nameRecord(std::size_t header, const QString &name, quint32 lengthAt)
{
    // The length is written only after the name and its zero unit are in, so it counts the whole
    // record: a 4-byte header with "HUB" gives 4 + 6 + 2 = 12. lengthAt must lie inside the
    // header, since the length overwrites four of its noise bytes.
    std::vector<unsigned char> record = noise(header);
    for (const QChar c : name) {
        record.push_back(static_cast<unsigned char>(c.unicode()));
        record.push_back(static_cast<unsigned char>(c.unicode() >> 8));
    }
    record.push_back(0);
    record.push_back(0);
    put32(record, lengthAt, quint32(record.size()));
    return record;
}

QString fromUtf16(const std::u16string &text)
{
    // QString takes a count of UTF-16 units, which is what the string's size gives.
    return QString::fromUtf16(text.data(), int(text.size()));
}

// Builds a USB string descriptor: bLength, bDescriptorType, then the text as UTF-16LE. A negative
// lengthByte makes bLength the real size, "VO60V168" giving 2 + 16 = 18; any other value is
// written as it stands, so a test can build a descriptor whose length byte disagrees with its
// bytes.
std::vector<unsigned char> stringDescriptor(const QString &text, int lengthByte = -1)
{
    std::vector<unsigned char> bytes{0, Usb::DescriptorTypeString};
    for (const QChar c : text) {
        bytes.push_back(static_cast<unsigned char>(c.unicode()));
        bytes.push_back(static_cast<unsigned char>(c.unicode() >> 8));
    }
    // bLength is set last so it counts the two header bytes and every unit pushed after them.
    bytes[0] = static_cast<unsigned char>(lengthByte < 0 ? int(bytes.size()) : lengthByte);
    return bytes;
}

} // namespace

// Lets QTest data columns and QFETCH carry raw records.
Q_DECLARE_METATYPE(std::vector<unsigned char>)

class HubRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void codesAndSizes();
    void paths();
    void names_data();
    void names();
    void portCount();
    void portConnection_data();
    void portConnection();
    void descriptorRequest();
    void descriptorAnswer_data();
    void descriptorAnswer();
};

void HubRecordsTest::codesAndSizes()
{
    // CTL_CODE(FILE_DEVICE_USB 0x22, function, METHOD_BUFFERED, FILE_ANY_ACCESS).
    const auto code = [](quint32 function) { return 0x22u << 16 | function << 2; };
    // For example, function 258 gives 0x22 << 16 | 258 << 2 = 0x220000 | 0x408 = 0x220408.
    QCOMPARE(HubRecords::GetRootHubName, code(258));
    // The root hub name and node information codes are both checked against the same function
    // number, 258.
    QCOMPARE(HubRecords::GetNodeInformation, code(258));
    QCOMPARE(HubRecords::GetNodeConnectionInformation, code(259));
    QCOMPARE(HubRecords::GetDescriptorFromNodeConnection, code(260));
    QCOMPARE(HubRecords::GetNodeConnectionName, code(261));

    // Each probe is a 32-bit length plus one UTF-16 unit: 4 + 2 = 6 for the root hub name, whose
    // length sits at offset 0, and 4 + 4 + 2 = 10 for a connection name, whose length sits at
    // offset 4.
    QCOMPARE(HubRecords::RootHubNameProbeSize, std::size_t(6));
    QCOMPARE(HubRecords::NodeInformationSize, std::size_t(76));
    // A 35-byte fixed part, then room for 30 pipe entries of 11 bytes: 365 bytes in all.
    QCOMPARE(HubRecords::ConnectionInformationSize, std::size_t(35 + 30 * 11));
    // Connection index, 8-byte setup packet, then 255 data bytes: 267 in all, the record
    // packDescriptorRequest fills and descriptorAnswer reads.
    QCOMPARE(HubRecords::DescriptorRequestSize, std::size_t(4 + 8 + 255));
    QCOMPARE(HubRecords::ConnectionNameProbeSize, std::size_t(10));
}

void HubRecordsTest::paths()
{
    // In C++ escapes this is \\.\HCD0: the Win32 device namespace prefix, then HCD and the
    // controller number.
    QCOMPARE(QString::fromStdString(HubRecords::hostControllerPath(0)), QStringLiteral("\\\\.\\HCD0"));
    QCOMPARE(QString::fromStdString(HubRecords::hostControllerPath(9)), QStringLiteral("\\\\.\\HCD9"));
    QCOMPARE(QString::fromStdString(HubRecords::devicePath("USB#ROOT_HUB30#4&1")),
             QStringLiteral("\\\\.\\USB#ROOT_HUB30#4&1"));
}

void HubRecordsTest::names_data()
{
    QTest::addColumn<bool>("connection");
    QTest::addColumn<std::vector<unsigned char>>("record");
    QTest::addColumn<QString>("expected");

    const QString root = QStringLiteral("USB#ROOT_HUB30#4&2b6b3a0b&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
    const QString below = QStringLiteral("USB#VID_05E3&PID_0610#6&1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
    // A root hub name record has a 4-byte header holding the length; a connection name record has
    // 8 header bytes with the length at offset 4, so its name starts at byte 8.
    QTest::newRow("root hub") << false << nameRecord(4, root, 0) << root;
    QTest::newRow("hub on a port") << true << nameRecord(8, below, 4) << below;

    // Without its zero unit the name ends with the record; a lone last
    // byte is no unit.
    std::vector<unsigned char> unterminated = nameRecord(4, QStringLiteral("HUB"), 0);
    unterminated.resize(unterminated.size() - 1);
    QTest::newRow("cut short") << false << unterminated << QStringLiteral("HUB");
    // Eight bytes hold the header alone, so the name is empty; names() then skips the length
    // check, which needs the 10-byte probe.
    QTest::newRow("no room for a name") << true << noise(8) << QString();
}

void HubRecordsTest::names()
{
    QFETCH(bool, connection);
    QFETCH(std::vector<unsigned char>, record);
    QFETCH(QString, expected);

    if (connection) {
        QCOMPARE(fromUtf16(HubRecords::connectionName(record.data(), record.size())), expected);
        // connectionNameLength is given only the probe's 10 bytes, yet must read the length
        // nameRecord wrote for the whole record.
        if (record.size() >= 10) {
            // The first, 10-byte read reports the whole record's length.
            QCOMPARE(HubRecords::connectionNameLength(record.data(), 10),
                     quint32(record[4] | record[5] << 8 | record[6] << 16 | quint32(record[7]) << 24));
        }
    } else {
        QCOMPARE(fromUtf16(HubRecords::rootHubName(record.data(), record.size())), expected);
        // The expected length is rebuilt little-endian by hand; the last byte is widened to
        // quint32 before its shift, since an unsigned char promotes to int and a high byte shifted
        // by 24 would not fit. In "cut short" it still says 12 though only 11 bytes remain.
        QCOMPARE(HubRecords::rootHubNameLength(record.data(), 6),
                 quint32(record[0] | record[1] << 8 | record[2] << 16 | quint32(record[3]) << 24));
    }
}

void HubRecordsTest::portCount()
{
    std::vector<unsigned char> record = noise(76);
    // The port count is the byte at offset 6 of the 76-byte node information record; every other
    // byte is noise.
    record[6] = 7;
    QCOMPARE(HubRecords::portCount(record.data(), record.size()), std::optional<int>(7));
    record[6] = 0;
    // Zero ports is still a count, told apart from a short read.
    QCOMPARE(HubRecords::portCount(record.data(), record.size()), std::optional<int>(0));
    // Less than the whole record came back: no count.
    QCOMPARE(HubRecords::portCount(record.data(), 75), std::optional<int>());
}

void HubRecordsTest::portConnection_data()
{
    QTest::addColumn<quint32>("status");
    QTest::addColumn<int>("isHub");
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<std::size_t>("returned");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("expectedClass");

    // The fixed part is 35 bytes; open pipes follow.
    QTest::newRow("device") << 1u << 0 << 0xFF << std::size_t(35) << true << true << 0xFF;
    QTest::newRow("device with pipes") << 1u << 0 << 0 << std::size_t(35 + 2 * 11) << true << true << 0;
    QTest::newRow("no device") << 0u << 0 << 0 << std::size_t(35) << true << false << 0;
    QTest::newRow("failed enumeration") << 2u << 0 << 0 << std::size_t(35) << true << false << 0;
    QTest::newRow("general failure") << 3u << 0 << 0 << std::size_t(35) << true << false << 0;
    QTest::newRow("overcurrent") << 4u << 0 << 0 << std::size_t(35) << true << false << 0;
    QTest::newRow("not enough power") << 5u << 0 << 0 << std::size_t(35) << true << false << 0;
    QTest::newRow("a later state") << 6u << 0 << 0 << std::size_t(35) << true << false << 0;
    // DeviceIsHub decides the class: with it set the class is Usb::ClassHub whatever bDeviceClass
    // says, even when the connection failed; without it a class byte of 9 comes back as 0.
    QTest::newRow("hub") << 1u << 1 << 9 << std::size_t(35) << true << true << int(Usb::ClassHub);
    QTest::newRow("hub that failed") << 2u << 1 << 9 << std::size_t(35) << true << false << int(Usb::ClassHub);
    QTest::newRow("hub by Windows' word alone") << 1u << 1 << 0 << std::size_t(35) << true << true
                                                << int(Usb::ClassHub);
    QTest::newRow("hub class, not a hub to Windows") << 1u << 0 << 9 << std::size_t(35) << true << true << 0;
    // One byte short of the 35-byte fixed part gives no record at all.
    QTest::newRow("fixed part cut short") << 1u << 0 << 0 << std::size_t(34) << false << false << 0;
}

void HubRecordsTest::portConnection()
{
    QFETCH(quint32, status);
    QFETCH(int, isHub);
    QFETCH(int, deviceClass);
    QFETCH(std::size_t, returned);
    QFETCH(bool, read);
    QFETCH(bool, connected);
    QFETCH(int, expectedClass);

    // The record is packed: the 18-byte device descriptor fills offsets 4 to 21, so bDeviceClass,
    // its fifth byte, lands at 8, and ConnectionStatus sits at the unaligned offset 31.
    std::vector<unsigned char> record = noise(365);
    put32(record, 0, 3);                                   // ConnectionIndex
    record[4] = 18;                                        // device descriptor: bLength
    record[5] = 1;                                         // bDescriptorType
    record[8] = static_cast<unsigned char>(deviceClass);   // bDeviceClass
    record[24] = static_cast<unsigned char>(isHub);        // DeviceIsHub
    put32(record, 31, status);                             // ConnectionStatus

    const std::optional<UsbPortConnection> got = HubRecords::portConnection(record.data(), returned);
    QCOMPARE(got.has_value(), read);
    if (!read)
        return;
    QCOMPARE(got->connected, connected);
    QCOMPARE(int(got->deviceClass), expectedClass);
}

void HubRecordsTest::descriptorRequest()
{
    // Filled with 0xEE so every byte the pack leaves alone shows: all but the index and setup
    // fields must come back zero, the 255 data bytes included.
    std::vector<unsigned char> record(267, 0xEE);
    HubRecords::packDescriptorRequest(record.data(), 0x0102, ChipString::Request);

    std::vector<unsigned char> expected(267, 0);
    put32(expected, 0, 0x0102);        // ConnectionIndex
    // Setup packet: request type and request left to Windows, then value
    // 0x03AC, index 0x6068 and length 255, little-endian.
    const unsigned char setup[8] = {0x00, 0x00, 0xAC, 0x03, 0x68, 0x60, 0xFF, 0x00};
    std::copy(setup, setup + 8, expected.begin() + 4);
    QCOMPARE(record, expected);

    // A longer request than the record's 255 data bytes asks for 255.
    Usb::ControlRequest longer = ChipString::Request;
    longer.length = 1024;
    HubRecords::packDescriptorRequest(record.data(), 1, longer);
    // Bytes 10 and 11 are wLength, six bytes into the setup packet that starts at offset 4.
    QCOMPARE(int(record[10] | record[11] << 8), 255);
}

void HubRecordsTest::descriptorAnswer_data()
{
    QTest::addColumn<std::vector<unsigned char>>("descriptor");
    QTest::addColumn<int>("returnedExtra"); // bytes Windows reports beyond the descriptor
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("chip");

    const std::vector<unsigned char> chip = stringDescriptor(QStringLiteral("VO60V168"));
    // An answer is copied whole even when it is not the chip, so result is the byte count while
    // chip is decided apart by isChipAnswer.
    QTest::newRow("the chip") << chip << 0 << int(chip.size()) << true;
    // Ten units give 2 + 20 = 22 bytes; all 22 are copied, and it still counts as the chip, the
    // units after the zero unit not mattering.
    QTest::newRow("the chip, then a zero unit")
        << stringDescriptor(QStringLiteral("VO60V168") + QChar(0) + QStringLiteral("X")) << 0 << 22 << true;
    QTest::newRow("more characters") << stringDescriptor(QStringLiteral("VO60V1680")) << 0 << 20 << false;
    QTest::newRow("lower case") << stringDescriptor(QStringLiteral("vo60v168")) << 0 << 18 << false;
    // bLength 17 with one byte fewer returned: 12 + 18 - 1 = 29 bytes come back, 17 of them
    // descriptor, and an odd length holds no whole unit.
    QTest::newRow("odd length byte") << stringDescriptor(QStringLiteral("VO60V168"), 17) << -1 << 17 << false;
    // 12 + 16 bytes come back while bLength still says 18, so 16 bytes are copied and the answer
    // is rejected.
    QTest::newRow("length byte above the count") << chip << -2 << 16 << false;
    std::vector<unsigned char> wrongType = chip;
    wrongType[1] = 2;
    QTest::newRow("not a string") << wrongType << 0 << 18 << false;
    // The 12 leading bytes alone give 0; one byte fewer, 11, gives -1.
    QTest::newRow("nothing but the header") << std::vector<unsigned char>() << 0 << 0 << false;
    QTest::newRow("less than the header came back") << std::vector<unsigned char>() << -1 << -1 << false;
    // 12 + 18 + 238 = 268 bytes reported, one past the 267-byte record, so the answer is refused
    // with -1.
    QTest::newRow("more than the record") << chip << 267 - 12 - 18 + 1 << -1 << false;
}

void HubRecordsTest::descriptorAnswer()
{
    QFETCH(std::vector<unsigned char>, descriptor);
    QFETCH(int, returnedExtra);
    QFETCH(int, result);
    QFETCH(bool, chip);

    std::vector<unsigned char> record = noise(267);
    put32(record, 0, 2);
    // The descriptor goes at offset 12, behind the index and setup packet; returned counts those
    // 12 bytes, the descriptor and returnedExtra.
    std::copy(descriptor.begin(), descriptor.end(), record.begin() + 12);
    const std::size_t returned = std::size_t(12 + int(descriptor.size()) + returnedExtra);

    unsigned char data[Usb::StringRequestLength];
    // Only the first got bytes are compared with the record, and isChipAnswer is called even when
    // got is 0 or -1.
    std::fill(std::begin(data), std::end(data), 0xCC);
    const int got = HubRecords::descriptorAnswer(record.data(), returned, data, sizeof data);
    QCOMPARE(got, result);
    if (got > 0)
        QVERIFY(std::equal(data, data + got, record.begin() + 12));
    QCOMPARE(isChipAnswer(got, data, sizeof data), chip);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(HubRecordsTest)
#include "tst_hubrecords.moc"
