// SPDX-License-Identifier: MIT
#ifndef SIMUSBREQUEST_H
#define SIMUSBREQUEST_H

// One request that reached a simulated USB device: a control transfer with
// its setup packet, or (beneath usbfs) one of the node's other requests.

#include <QString>

struct SimUsbRequest
{
    enum Kind { Capabilities, ClaimInterface, ReleaseInterface, Control, Discard, Other };

    Kind kind = Other;
    QString node;               // the device that received it: its node, or its name on the bus
    unsigned int interfaceNumber = 0;   // ClaimInterface, ReleaseInterface
    // Control: the setup packet.
    quint8 requestType = 0;
    quint8 request = 0;
    quint16 value = 0;
    quint16 index = 0;
    quint16 length = 0;
    unsigned long ioctl = 0;    // Other: the ioctl request number
    int error = 0;              // ClaimInterface: the errno it was refused with

    bool isStringRequest(quint8 stringIndex, quint16 language) const;
    bool isDeviceToHost() const { return requestType & 0x80; }
};

#endif // SIMUSBREQUEST_H
