// SPDX-License-Identifier: MIT
#ifndef SIMUSBIPWIRE_H
#define SIMUSBIPWIRE_H

// The USB/IP messages between the kernel's vhci-hcd and a device, as the
// kernel's documentation (usb/usbip_protocol) gives them: 48-byte headers
// in network byte order, the setup packet as on the bus, OUT data after a
// CMD_SUBMIT, IN data after a RET_SUBMIT.

#include <QByteArray>

#include <array>
#include <cstdint>

struct SimUsbipCommand
{
    enum Kind : std::uint32_t { Submit = 1, Unlink = 2, SubmitReply = 3, UnlinkReply = 4 };
    static constexpr int HeaderSize = 48;

    std::uint32_t kind = 0;
    std::uint32_t seqnum = 0;
    std::uint32_t devid = 0;
    std::uint32_t direction = 0;    // 0 out, 1 in
    std::uint32_t endpoint = 0;
    // Submit
    std::uint32_t transferFlags = 0;
    std::int32_t bufferLength = 0;
    std::int32_t startFrame = 0;
    std::int32_t packets = 0;
    std::int32_t interval = 0;
    std::array<std::uint8_t, 8> setup{};
    // Unlink: the submit it cancels.
    std::uint32_t unlinkSeqnum = 0;

    bool isIn() const { return direction == 1; }
    // Fills from a header; false for a kind a device never receives.
    bool parse(const std::uint8_t *header);
};

// RET_SUBMIT for seqnum: status 0 or a negative errno, the IN data (empty
// for OUT), the length the transfer moved.
QByteArray simUsbipSubmitReply(std::uint32_t seqnum, std::int32_t status, std::int32_t actualLength,
                               const QByteArray &inData);
// RET_UNLINK for seqnum: -ECONNRESET when the submit was cancelled, 0 when
// it had been answered already.
QByteArray simUsbipUnlinkReply(std::uint32_t seqnum, std::int32_t status);

#endif // SIMUSBIPWIRE_H
