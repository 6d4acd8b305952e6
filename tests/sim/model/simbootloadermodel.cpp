// SPDX-License-Identifier: MIT
#include "simbootloadermodel.h"

#include <QMutexLocker>

#include <cerrno>

namespace {

constexpr quint8 WriteReportId = 0x01;
constexpr quint8 ReadReportId = 0x02;
constexpr quint8 Open = 0xA7;
constexpr quint8 WriteBlock = 0xA8;
constexpr quint8 Close = 0xA9;
constexpr quint8 SelectBlock = 0xAA;
constexpr int BlockDataOffset = 9;
constexpr int Stall = EPIPE;
// Bytes 3 to 8 of every command: what the opening command sets there and
// every later command carries on.
const QByteArray CommandTail = QByteArray::fromHex("000100010000");

// Id, command, block (or 0xFF), then the common tail.
bool headerIs(const QByteArray &report, quint8 id, quint8 command, int block)
{
    return quint8(report.at(0)) == id && quint8(report.at(1)) == command && quint8(report.at(2)) == block
        && report.mid(3, CommandTail.size()) == CommandTail;
}

} // namespace

SimBootloaderModel::SimBootloaderModel(const QByteArray &initialFlash)
    : SimHidModel(descriptor())
{
    setFlash(initialFlash);
}

QByteArray SimBootloaderModel::descriptor()
{
    // Vendor page; feature reports 1 and 2, 264 data bytes each.
    static const unsigned char bytes[] = {
        0x06, 0x00, 0xFF,       // Usage Page (vendor 0xFF00)
        0x09, 0x01,             // Usage (1)
        0xA1, 0x01,             // Collection (Application)
        0x15, 0x00,             //   Logical Minimum (0)
        0x26, 0xFF, 0x00,       //   Logical Maximum (255)
        0x75, 0x08,             //   Report Size (8)
        0x85, 0x01,             //   Report ID (1)
        0x96, 0x08, 0x01,       //   Report Count (264)
        0x09, 0x01,             //   Usage (1)
        0xB1, 0x02,             //   Feature (Data, Variable, Absolute)
        0x85, 0x02,             //   Report ID (2)
        0x96, 0x08, 0x01,       //   Report Count (264)
        0x09, 0x01,             //   Usage (1)
        0xB1, 0x02,             //   Feature (Data, Variable, Absolute)
        0xC0,                   // End Collection
    };
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

SimUsbDescription SimBootloaderModel::usbDescription()
{
    return SimUsbDescription::hidDevice(VendorId, ProductId, QStringLiteral("Velmar"),
                                 QStringLiteral("Kestrine Bootloader"), QString(), descriptor());
}

QByteArray SimBootloaderModel::flash() const
{
    QMutexLocker lock(&stateLock());
    return flashBytes;
}

void SimBootloaderModel::setFlash(const QByteArray &contents)
{
    QMutexLocker lock(&stateLock());
    flashBytes = contents.left(FlashSize);
    if (flashBytes.size() < FlashSize)
        flashBytes.append(QByteArray(FlashSize - flashBytes.size(), '\0'));
}

bool SimBootloaderModel::isSessionOpen() const
{
    QMutexLocker lock(&stateLock());
    return sessionOpen;
}

void SimBootloaderModel::corruptBlock(int block, int offset)
{
    QMutexLocker lock(&stateLock());
    corruptions.insert(block, offset);
}

int SimBootloaderModel::onSetFeature(const QByteArray &report)
{
    if (report.size() != ReportLength)
        return Stall;
    const quint8 id = quint8(report.at(0));
    const quint8 command = quint8(report.at(1));
    const int block = quint8(report.at(2));
    if (id == WriteReportId && command == Open) {
        // The whole report: the header, then nothing but zeros.
        if (!headerIs(report, WriteReportId, Open, 0xFF)
            || report.mid(BlockDataOffset) != QByteArray(ReportLength - BlockDataOffset, '\0'))
            return Stall;
        sessionOpen = true;
        return 0;
    }
    if (!sessionOpen)
        return Stall;
    if (id == WriteReportId && command == WriteBlock) {
        if (!headerIs(report, id, command, block))
            return Stall;
        flashBytes.replace(block * BlockSize, BlockSize, report.mid(BlockDataOffset, BlockSize));
        return 0;
    }
    if (id == ReadReportId && command == SelectBlock) {
        if (!headerIs(report, id, command, block))
            return Stall;
        selectedBlock = block;
        return 0;
    }
    if (id == ReadReportId && command == Close) {
        sessionOpen = false;
        selectedBlock = -1;
        return 0;
    }
    return Stall;
}

int SimBootloaderModel::onGetFeature(quint8 reportId, int length, QByteArray &answer)
{
    // Its reports are ReportLength long; a request for another length
    // stalls, as a send of another length does.
    if (reportId != WriteReportId || selectedBlock < 0 || length != ReportLength)
        return Stall;
    answer = readBack(reportId, selectedBlock);
    return 0;
}

int SimBootloaderModel::onPeekFeature(quint8 reportId, int, QByteArray &answer)
{
    if (reportId != WriteReportId && reportId != ReadReportId)
        return Stall;
    answer = readBack(reportId, selectedBlock);
    return 0;
}

QByteArray SimBootloaderModel::readBack(quint8 reportId, int block) const
{
    QByteArray data(BlockSize, '\0');
    if (block >= 0) {
        data = flashBytes.mid(block * BlockSize, BlockSize);
        if (corruptions.contains(block)) {
            const int offset = corruptions.value(block);
            data[offset] = char(~quint8(data.at(offset)));
        }
    }
    return QByteArray(1, char(reportId)) + data + QByteArray(ReportLength - 1 - BlockSize, '\0');
}
