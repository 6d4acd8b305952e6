// SPDX-License-Identifier: MIT
#include "simusbipwire.h"

#include <QtEndian>

#include <cstring>

namespace {

// Reads field index of a big-endian header; index 5 starts at byte 20.
std::uint32_t word(const std::uint8_t *header, int index)
{
    return qFromBigEndian<quint32>(header + 4 * index);
}

// Writes in place, so bytes must already be long enough; header() gives 48 bytes, room for indices
// 0 to 11.
void putWord(QByteArray &bytes, int index, std::uint32_t value)
{
    qToBigEndian<quint32>(value, bytes.data() + 4 * index);
}

QByteArray header(std::uint32_t kind, std::uint32_t seqnum)
{
    QByteArray bytes(SimUsbipCommand::HeaderSize, '\0');
    putWord(bytes, 0, kind);
    putWord(bytes, 1, seqnum);
    // devid, direction and endpoint stay 0 in replies.
    return bytes;
}

} // namespace

bool SimUsbipCommand::parse(const std::uint8_t *bytes)
{
    // Expects at least 48 readable bytes; the five common words are stored even when parse then
    // returns false.
    kind = word(bytes, 0);
    seqnum = word(bytes, 1);
    devid = word(bytes, 2);
    direction = word(bytes, 3);
    endpoint = word(bytes, 4);
    if (kind == Submit) {
        transferFlags = word(bytes, 5);
        // The signed fields are reinterpreted from their bits, so 0xFFFFFFFF reads as -1.
        bufferLength = std::int32_t(word(bytes, 6));
        startFrame = std::int32_t(word(bytes, 7));
        packets = std::int32_t(word(bytes, 8));
        interval = std::int32_t(word(bytes, 9));
        // The setup packet follows words 5 to 9 at byte 40 and is copied as raw bytes, keeping the
        // bus's little-endian order.
        std::memcpy(setup.data(), bytes + 40, setup.size());
        return true;
    }
    if (kind == Unlink) {
        unlinkSeqnum = word(bytes, 5);
        return true;
    }
    return false;
}

QByteArray simUsbipSubmitReply(std::uint32_t seqnum, std::int32_t status, std::int32_t actualLength,
                               const QByteArray &inData)
{
    QByteArray bytes = header(SimUsbipCommand::SubmitReply, seqnum);
    // A negative status keeps its two's-complement bits on the wire: -1 goes out as 0xFFFFFFFF.
    putWord(bytes, 5, std::uint32_t(status));
    putWord(bytes, 6, std::uint32_t(actualLength));
    // start_frame, number_of_packets and error_count stay 0: nothing here
    // is isochronous.
    return bytes + inData;
}

QByteArray simUsbipUnlinkReply(std::uint32_t seqnum, std::int32_t status)
{
    QByteArray bytes = header(SimUsbipCommand::UnlinkReply, seqnum);
    putWord(bytes, 5, std::uint32_t(status));
    return bytes;
}
