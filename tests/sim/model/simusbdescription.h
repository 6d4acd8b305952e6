// SPDX-License-Identifier: MIT
#ifndef SIMUSBDESCRIPTION_H
#define SIMUSBDESCRIPTION_H

// What a simulated USB device is: its identity, its strings and its one
// configuration. descriptors() builds the bytes the kernel shows in sysfs
// ("descriptors"): the device descriptor followed by the configuration
// descriptor with its interface, HID and endpoint descriptors.

#include <QByteArray>
#include <QString>
#include <QVector>

struct SimUsbInterfaceDescription
{
    quint8 interfaceClass = 0x03;   // HID
    quint8 interfaceSubClass = 0x00;
    quint8 interfaceProtocol = 0x00;
    // Interrupt endpoints by address; bit 7 set for IN.
    QVector<quint8> endpoints{0x81};
    // bInterval of those endpoints at full and low speed, in ms.
    quint8 intervalMs = 1;
    // HID interfaces: the report descriptor whose length the HID
    // descriptor announces.
    QByteArray reportDescriptor;
};

struct SimUsbDescription
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 bcdDevice = 0x0100;
    quint16 bcdUsb = 0x0200;
    quint8 deviceClass = 0x00;
    quint8 deviceSubClass = 0x00;
    quint8 deviceProtocol = 0x00;
    quint8 maxPacketSize0 = 64;
    int speedMbps = 12;             // "speed" as sysfs writes it: 12, 480, ...
    int hubPorts = 0;               // hubs: "maxchild"
    QString manufacturer;           // string 1 when set
    QString product;                // string 2 when set
    QString serial;                 // string 3 when set
    QVector<SimUsbInterfaceDescription> interfaces;

    bool isHub() const { return deviceClass == 0x09; }
    QByteArray descriptors() const;
    // The parts of descriptors() a device answers GET_DESCRIPTOR with.
    QByteArray deviceDescriptor() const;
    QByteArray configurationDescriptor() const;
    // The class descriptor of a HID interface; empty for other interfaces.
    QByteArray hidDescriptor(int interfaceNumber) const;

    // A HID device with one interrupt-in endpoint.
    static SimUsbDescription hidDevice(quint16 vendorId, quint16 productId, const QString &manufacturer,
                                const QString &product, const QString &serial,
                                const QByteArray &reportDescriptor);
    // A boot-protocol keyboard with its own strings.
    static SimUsbDescription keyboard();
    // A vendor-class device with no interfaces of interest.
    static SimUsbDescription vendorDevice(quint16 vendorId, quint16 productId);
    // An external hub, or with rootHub set the bus's own root hub.
    static SimUsbDescription hub(int ports, bool rootHub = false);
};

#endif // SIMUSBDESCRIPTION_H
