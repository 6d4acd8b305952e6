// SPDX-License-Identifier: MIT
#ifndef SIMBOOTLOADERMODEL_H
#define SIMBOOTLOADERMODEL_H

// The controller in bootloader mode (0x2E2C:0x8008): 64 KiB of flash in 256
// blocks of 256 bytes, driven by 265-byte feature reports (id in byte 0):
//
//   send id 1, 0xA7            open
//   send id 1, 0xA8, n         write block n from bytes 9..264
//   send id 2, 0xAA, n         select block n for read-back
//   request id 1               answer: 0x01, block n in bytes 1..256, zeros
//   send id 2, 0xA9            close
//
// Writing and selecting need an open session; anything else stalls, as
// does a request before any block was selected. Every command is checked
// byte for byte up to its data: bytes 3 to 8 are 00 01 00 01 00 00 (what
// the opening sets and the commands after it carry on), the opening's
// block byte is 0xFF and its bytes 9..264 are zero. A report of another
// length than 265, sent or asked for, stalls.

#include "simhidmodel.h"
#include "simusbdescription.h"

#include <QHash>

class SimBootloaderModel : public SimHidModel
{
public:
    static constexpr quint16 VendorId = 0x2E2C;
    static constexpr quint16 ProductId = 0x8008;
    static constexpr int ReportLength = 265;
    static constexpr int BlockSize = 256;
    static constexpr int BlockCount = 256;
    static constexpr int FlashSize = BlockSize * BlockCount;

    // Flash as it leaves the factory: a fill that no block of a real image
    // is likely to match by accident.
    explicit SimBootloaderModel(const QByteArray &initialFlash = QByteArray(FlashSize, '\x5A'));

    static QByteArray descriptor();
    static SimUsbDescription usbDescription();

    QByteArray flash() const;
    void setFlash(const QByteArray &contents);
    bool isSessionOpen() const;
    // The read-back of block n answers with byte offset (0..255) inverted;
    // the flash itself stays right.
    void corruptBlock(int block, int offset = 0);

protected:
    int onSetFeature(const QByteArray &report) override;
    int onGetFeature(quint8 reportId, int length, QByteArray &answer) override;
    // What the HID driver reads when it binds: either report, holding the
    // selected block (none yet: zeros), without touching the session.
    int onPeekFeature(quint8 reportId, int length, QByteArray &answer) override;

private:
    QByteArray readBack(quint8 reportId, int block) const;

    QByteArray flashBytes;
    bool sessionOpen = false;
    int selectedBlock = -1;
    QHash<int, int> corruptions;    // block -> offset
};

#endif // SIMBOOTLOADERMODEL_H
