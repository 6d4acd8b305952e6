// SPDX-License-Identifier: MIT
#include "minimalclient.h"

#include <hidapi.h>

#include <cstring>

namespace {

// The vendor and product the bootloader answers to. hid_open takes the first device that matches,
// with no serial number asked for.
constexpr unsigned short VendorId = 0x2E2C;
constexpr unsigned short ProductId = 0x8008;
// Byte 0 is the report ID. Block data written at offset 9 fills exactly to the end: 9 + 256 = 265.
constexpr int ReportLength = 265;
constexpr int BlockSize = 256;
// 256 blocks of 256 bytes make the 65536-byte image checked in runMinimalClient.
constexpr int BlockCount = 256;

bool send(hid_device *device, const unsigned char *report)
{
    // A failed write (-1) and a short write both count as failure.
    return hid_send_feature_report(device, report, ReportLength) == ReportLength;
}

// Exchange count: 1 start report, 256 block writes, 256 × 2 for request plus read-back, and 1
// closing report, which makes 770.
bool exchanges(hid_device *device, const unsigned char *image)
{
    // Laid out as the program lays them out, stale bytes included, so the
    // device sees byte for byte the same reports.
    unsigned char out[ReportLength] = {};
    unsigned char in[ReportLength] = {};
    out[0] = 0x01;
    out[1] = 0xA7;
    out[2] = 0xFF;
    out[4] = 0x01;
    out[6] = 0x01;
    if (!send(device, out))
        return false;

    for (int block = 0; block < BlockCount; ++block) {
        // Only bytes 0..5 are overwritten. Bytes 6..8 keep what the start report left, so byte 6
        // stays 0x01. The block index fits one byte because the blocks number 0..255.
        const unsigned char header[] = {0x01, 0xA8, static_cast<unsigned char>(block), 0x00, 0x01, 0x00};
        std::memcpy(out, header, sizeof header);
        std::memcpy(out + 9, image + block * BlockSize, BlockSize);
        if (!send(device, out))
            return false;
    }

    for (int block = 0; block < BlockCount; ++block) {
        // Only bytes 0..3 change, so the rest of out still carries the last block written.
        const unsigned char request[] = {0x02, 0xAA, static_cast<unsigned char>(block), 0x00};
        std::memcpy(out, request, sizeof request);
        if (!send(device, out))
            return false;
        // hidapi takes the wanted report ID in byte 0 of the buffer. The reply then overwrites in.
        const unsigned char select[] = {0x01, 0xAA, static_cast<unsigned char>(block), 0x00};
        std::memcpy(in, select, sizeof select);
        if (hid_get_feature_report(device, in, ReportLength) != ReportLength)
            return false;
        // In the read-back, the block starts at byte 1, not at byte 9 as in the writes.
        if (std::memcmp(in + 1, image + block * BlockSize, BlockSize) != 0)
            return false;
    }

    // The closing report keeps whatever the verify requests left in bytes 2 and on.
    out[0] = 0x02;
    out[1] = 0xA9;
    return send(device, out);
}

} // namespace

bool runMinimalClient(const QByteArray &image)
{
    // Any size other than 65536 fails before the device is opened.
    if (image.size() != BlockSize * BlockCount)
        return false;
    hid_device *device = hid_open(VendorId, ProductId, nullptr);
    if (!device)
        return false;
    const bool ok = exchanges(device, reinterpret_cast<const unsigned char *>(image.constData()));
    // Closed whether the exchanges succeeded or not.
    hid_close(device);
    return ok;
}
