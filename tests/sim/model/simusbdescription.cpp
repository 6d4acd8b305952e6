// SPDX-License-Identifier: MIT
#include "simusbdescription.h"

namespace {

constexpr quint8 DeviceDescriptorType = 0x01;
constexpr quint8 ConfigurationDescriptorType = 0x02;
constexpr quint8 InterfaceDescriptorType = 0x04;
constexpr quint8 EndpointDescriptorType = 0x05;
constexpr quint8 HidDescriptorType = 0x21;
constexpr quint8 ReportDescriptorType = 0x22;
constexpr quint8 HidClass = 0x03;
constexpr quint8 InterruptTransfer = 0x03;

// Little-endian, as USB descriptors store multi-byte fields: 0x0111 is written as 11 01.
void put16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

void put8(QByteArray &bytes, quint8 value)
{
    bytes.append(char(value));
}

} // namespace

QByteArray SimUsbDescription::descriptors() const
{
    return deviceDescriptor() + configurationDescriptor();
}

QByteArray SimUsbDescription::hidDescriptor(int interfaceNumber) const
{
    QByteArray body;
    // An index out of range or a non-HID interface yields an empty array, which
    // configurationDescriptor() then appends as nothing.
    if (interfaceNumber < 0 || interfaceNumber >= interfaces.size())
        return body;
    const SimUsbInterfaceDescription &interface = interfaces.at(interfaceNumber);
    if (interface.interfaceClass != HidClass)
        return body;
    put8(body, 9);
    put8(body, HidDescriptorType);
    put16(body, 0x0111);
    put8(body, 0); // no country
    put8(body, 1); // one class descriptor
    put8(body, ReportDescriptorType);
    // The announced length is the report descriptor's size cut to 16 bits.
    put16(body, quint16(interface.reportDescriptor.size()));
    return body;
}

QByteArray SimUsbDescription::deviceDescriptor() const
{
    QByteArray device;
    // The string indexes 1, 2 and 3 are the ones SimUsbModel's constructor registers; 0 means the
    // string is absent.
    put8(device, 18);
    put8(device, DeviceDescriptorType);
    put16(device, bcdUsb);
    put8(device, deviceClass);
    put8(device, deviceSubClass);
    put8(device, deviceProtocol);
    put8(device, maxPacketSize0);
    put16(device, vendorId);
    put16(device, productId);
    put16(device, bcdDevice);
    put8(device, manufacturer.isEmpty() ? 0 : 1);
    put8(device, product.isEmpty() ? 0 : 2);
    put8(device, serial.isEmpty() ? 0 : 3);
    put8(device, 1); // one configuration
    return device;
}

QByteArray SimUsbDescription::configurationDescriptor() const
{
    // The body is built first because the configuration header must carry its total length.
    QByteArray body;
    for (int number = 0; number < interfaces.size(); ++number) {
        const SimUsbInterfaceDescription &interface = interfaces.at(number);
        put8(body, 9);
        put8(body, InterfaceDescriptorType);
        // Interfaces are numbered by their position in the vector, which is also how
        // hidDescriptor() and SimUsbModel look them up.
        put8(body, quint8(number));
        put8(body, 0); // alternate setting
        put8(body, quint8(interface.endpoints.size()));
        put8(body, interface.interfaceClass);
        put8(body, interface.interfaceSubClass);
        put8(body, interface.interfaceProtocol);
        put8(body, 0); // no interface string
        body.append(hidDescriptor(number));
        for (quint8 address : interface.endpoints) {
            put8(body, 7);
            put8(body, EndpointDescriptorType);
            put8(body, address);
            put8(body, InterruptTransfer);
            // At 480 Mbps or more every endpoint gets a 4-byte max packet and bInterval 12; below
            // that, 64 bytes and the interface's intervalMs.
            put16(body, speedMbps >= 480 ? 4 : 64);
            put8(body, speedMbps >= 480 ? 12 : interface.intervalMs);
        }
    }

    QByteArray configuration;
    put8(configuration, 9);
    put8(configuration, ConfigurationDescriptorType);
    // The total length counts the 9-byte header plus the body: one HID interface with one endpoint
    // gives 9 + 9 + 9 + 7 = 34.
    put16(configuration, quint16(9 + body.size()));
    put8(configuration, quint8(interfaces.size()));
    put8(configuration, 1);    // bConfigurationValue
    put8(configuration, 0);    // no configuration string
    put8(configuration, 0xA0); // bus powered, remote wakeup
    put8(configuration, 50);   // 100 mA
    return configuration + body;
}

// Fields not set here keep the struct defaults: 12 Mbps, bcdUsb 0x0200, device class 0, and one
// interface of class 0x03 with endpoint 0x81.
SimUsbDescription SimUsbDescription::hidDevice(quint16 vendorId, quint16 productId, const QString &manufacturer,
                                 const QString &product, const QString &serial,
                                 const QByteArray &reportDescriptor)
{
    SimUsbDescription description;
    description.vendorId = vendorId;
    description.productId = productId;
    description.manufacturer = manufacturer;
    description.product = product;
    description.serial = serial;
    SimUsbInterfaceDescription interface;
    interface.reportDescriptor = reportDescriptor;
    description.interfaces = {interface};
    return description;
}

// Both kinds of hub run at 480 Mbps with one interrupt-IN endpoint 0x81 on a class 0x09 interface,
// which gets no HID descriptor; isHub() tests the device class set here.
SimUsbDescription SimUsbDescription::hub(int ports, bool rootHub)
{
    SimUsbDescription description;
    description.deviceClass = 0x09;
    description.hubPorts = ports;
    if (rootHub) {
        // What Linux shows for an xHCI root hub.
        description.vendorId = 0x1D6B;
        description.productId = 0x0002;
        description.bcdDevice = 0x0606;
        description.speedMbps = 480;
        description.manufacturer = QStringLiteral("Linux xhci-hcd");
        description.product = QStringLiteral("xHCI Host Controller");
    } else {
        description.vendorId = 0x05E3;
        description.productId = 0x0608;
        description.bcdDevice = 0x6060;
        description.speedMbps = 480;
        description.product = QStringLiteral("USB2.0 Hub");
    }
    SimUsbInterfaceDescription interface;
    interface.interfaceClass = 0x09;
    interface.endpoints = {0x81};
    description.interfaces = {interface};
    return description;
}

// speedMbps 2 is below 480, so the endpoint keeps a 64-byte packet and intervalMs; the empty
// serial leaves string 3 out.
SimUsbDescription SimUsbDescription::keyboard()
{
    // A boot keyboard's report descriptor: modifiers, a reserved byte, six keys.
    const QByteArray descriptor = QByteArray::fromHex(
        "05010906a101050719e029e71500250175019508810295017508810195067508150025650507190029658100c0");
    SimUsbDescription description = hidDevice(0x1209, 0x0001, QStringLiteral("Generic"),
                                              QStringLiteral("USB Keyboard"), QString(), descriptor);
    description.interfaces[0].interfaceSubClass = 0x01;  // boot interface
    description.interfaces[0].interfaceProtocol = 0x01;  // keyboard
    description.speedMbps = 2;
    description.maxPacketSize0 = 8;
    return description;
}

// No strings. The class 0xFF interface gets no HID descriptor, yet its endpoints 0x81 (IN) and
// 0x02 (OUT) are still written as interrupt endpoints.
SimUsbDescription SimUsbDescription::vendorDevice(quint16 vendorId, quint16 productId)
{
    SimUsbDescription description;
    description.vendorId = vendorId;
    description.productId = productId;
    description.deviceClass = 0xFF;
    SimUsbInterfaceDescription interface;
    interface.interfaceClass = 0xFF;
    interface.endpoints = {0x81, 0x02};
    description.interfaces = {interface};
    return description;
}
