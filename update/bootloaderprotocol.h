// SPDX-License-Identifier: MIT
#ifndef BOOTLOADERPROTOCOL_H
#define BOOTLOADERPROTOCOL_H

// The controller's bootloader as the update engine speaks to it: its USB
// identity and the feature reports of one write-and-verify run.

namespace Bootloader {

constexpr unsigned short VendorId = 0x2E2C;
constexpr unsigned short ProductId = 0x8008;

constexpr int ReportLength = 265;          // id byte + 264 data bytes
constexpr int BlockSize = 256;
constexpr int BlockCount = 256;
constexpr int ImageSize = BlockSize * BlockCount;
constexpr int BlockDataOffset = 9;         // where a block write carries its data
constexpr int ReadBackDataOffset = 1;      // where feature report 1 carries the block

constexpr unsigned char ReportIdWrite = 0x01;
constexpr unsigned char ReportIdRead = 0x02;

constexpr unsigned char CmdOpen = 0xA7;
constexpr unsigned char CmdWriteBlock = 0xA8;
constexpr unsigned char CmdClose = 0xA9;
constexpr unsigned char CmdReadBack = 0xAA;

// Progress values of one run.
constexpr int ProgressDone = 2 * BlockCount;   // 512
constexpr int ProgressFailed = 600;

constexpr int DeviceStringLength = 255;

} // namespace Bootloader

#endif // BOOTLOADERPROTOCOL_H
