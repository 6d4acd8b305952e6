// SPDX-License-Identifier: MIT
#ifndef SIMBOOTLOADER_H
#define SIMBOOTLOADER_H

// The controller in bootloader mode behind a hidraw node: the way to its
// model (SimBootloaderModel: the flash, the feature reports it takes).

#include "simbootloadermodel.h"
#include "simhiddevice.h"
#include "simusbdescription.h"

class SimBootloader : public SimHidDevice
{
public:
    static constexpr quint16 VendorId = SimBootloaderModel::VendorId;
    static constexpr quint16 ProductId = SimBootloaderModel::ProductId;
    static constexpr int ReportLength = SimBootloaderModel::ReportLength;
    static constexpr int BlockSize = SimBootloaderModel::BlockSize;
    static constexpr int BlockCount = SimBootloaderModel::BlockCount;
    static constexpr int FlashSize = SimBootloaderModel::FlashSize;

    // A bootloader of its own, its flash as given (as it leaves the
    // factory by default).
    explicit SimBootloader(const QByteArray &initialFlash = QByteArray(FlashSize, '\x5A'));
    // The way to a bootloader owned elsewhere, which must outlive this.
    explicit SimBootloader(SimBootloaderModel &model);

    static QByteArray descriptor() { return SimBootloaderModel::descriptor(); }
    static SimUsbDescription usbDescription() { return SimBootloaderModel::usbDescription(); }

    SimBootloaderModel &bootloaderModel() const { return boot; }
    QByteArray flash() const { return boot.flash(); }
    void setFlash(const QByteArray &contents) { boot.setFlash(contents); }
    bool isSessionOpen() const { return boot.isSessionOpen(); }
    void corruptBlock(int block, int offset = 0) { boot.corruptBlock(block, offset); }

private:
    SimBootloaderModel &boot;
};

#endif // SIMBOOTLOADER_H
