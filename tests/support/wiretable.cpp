// SPDX-License-Identifier: MIT
#include "wiretable.h"

#include <algorithm>

namespace {

constexpr int BlockSize = 256;
constexpr int BlockCount = 256;
// Nine header bytes plus one 256-byte block, so 9 + 256 = 265; every report that command() builds
// with a full block has this length.
constexpr int ReportLength = 265;

constexpr quint8 WriteReportId = 0x01;
constexpr quint8 ReadBackReportId = 0x02;
constexpr quint8 OpenCommand = 0xA7;
constexpr quint8 WriteCommand = 0xA8;
constexpr quint8 ReadBackCommand = 0xAA;
constexpr quint8 CloseCommand = 0xA9;
constexpr quint8 OpenArgument = 0xFF;
constexpr int LastBlock = BlockCount - 1;

// A command as the engine sends it: bytes 4 and 6 still hold the 0x01 that
// the opening command put there, bytes 9..264 whatever came last.
QByteArray command(quint8 id, quint8 code, quint8 argument, const QByteArray &tail)
{
    // Nine header bytes. Bytes 3, 5, 7 and 8 stay zero, and bytes 4 and 6 carry the 0x01 set just
    // below.
    QByteArray report(9, '\0');
    report[0] = char(id);
    report[1] = char(code);
    report[2] = char(argument);
    report[4] = 0x01;
    report[6] = 0x01;
    return report + tail;
}

} // namespace

QByteArray openingCommand()
{
    return command(WriteReportId, OpenCommand, OpenArgument, QByteArray(BlockSize, '\0'));
}

QByteArray imageBlock(const QByteArray &image, int n)
{
    // Block n is bytes n*256 up to (n+1)*256. An image shorter than 65536 bytes yields short or
    // empty blocks, so those reports come out shorter than 265 bytes.
    return image.mid(n * BlockSize, BlockSize);
}

QVector<WireReport> wireTable(const QByteArray &image)
{
    QVector<WireReport> wire;
    // Order of the table: one open, 256 writes, 256 read-back and request pairs, then one close.
    // That is 1 + 256 + 512 + 1 = 770 reports.
    wire.append({SimHidExchange::SetFeature, openingCommand()});
    for (int n = 0; n < BlockCount; ++n)
        wire.append({SimHidExchange::SetFeature, command(WriteReportId, WriteCommand, quint8(n), imageBlock(image, n))});
    for (int n = 0; n < BlockCount; ++n) {
        // The tail is block 255 for every n, not block n, because the last write left block 255's
        // bytes in the engine's buffer.
        wire.append({SimHidExchange::SetFeature,
                     command(ReadBackReportId, ReadBackCommand, quint8(n), imageBlock(image, LastBlock))});
        // A request is compared by its report id byte alone.
        wire.append({SimHidExchange::GetFeature, QByteArray(1, char(WriteReportId))});
    }
    wire.append({SimHidExchange::SetFeature,
                 command(ReadBackReportId, CloseCommand, quint8(LastBlock), imageBlock(image, LastBlock))});
    return wire;
}

QString wireDifference(const QVector<SimHidExchange> &seen, const QVector<WireReport> &table)
{
    for (int i = 0; i < seen.size(); ++i) {
        const SimHidExchange &exchange = seen.at(i);
        // Each seen exchange must match its table entry and also report the 265-byte length and no
        // failure, requests included. Running out of seen exchanges before the table ends is not a
        // difference.
        const bool expected = i < table.size() && exchange.kind == table.at(i).kind
            && exchange.report == table.at(i).report && exchange.length == ReportLength && !exchange.failed();
        if (!expected) {
            // Reports the exchange by its 1-based position, such as "exchange 3 of 770", with its
            // first 12 bytes in hex.
            return QStringLiteral("exchange %1 of %2 (%3, length %4, error %5): %6")
                .arg(i + 1)
                .arg(seen.size())
                .arg(exchange.kind == SimHidExchange::SetFeature ? QStringLiteral("send") : QStringLiteral("request"))
                .arg(exchange.length)
                .arg(exchange.error)
                .arg(QString::fromLatin1(exchange.report.left(12).toHex(' ')));
        }
    }
    return QString();
}

bool closingCommandSent(const QVector<SimHidExchange> &seen)
{
    return std::any_of(seen.begin(), seen.end(), [](const SimHidExchange &e) {
        // Checks the size before reading byte 1. Any SetFeature whose second byte is 0xA9 counts,
        // whatever its report id.
        return e.kind == SimHidExchange::SetFeature && e.report.size() > 1 && quint8(e.report.at(1)) == CloseCommand;
    });
}
