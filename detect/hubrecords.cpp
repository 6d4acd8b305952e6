// SPDX-License-Identifier: MIT
#include "hubrecords.h"

#include <algorithm>
#include <cstring>

namespace HubRecords {

namespace {

// The fixed part of a connection record, before the pipe entries.
constexpr std::size_t ConnectionFixedSize = 35;

// Units are read little-endian while two bytes remain before size. An odd trailing byte is
// dropped: with size 9 and offset 4, units come from bytes 4 and 6, and byte 8 is ignored.
std::u16string nameFrom(const unsigned char *record, std::size_t size, std::size_t offset)
{
    std::u16string name;
    if (!record)
        return name;
    for (std::size_t at = offset; at + 1 < size; at += 2) {
        const char16_t unit = static_cast<char16_t>(record[at] | record[at + 1] << 8);
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return name;
}

} // namespace

std::string hostControllerPath(int number)
{
    // For number 3 the result is \\.\HCD3, since the literal's escapes yield two backslashes, a
    // dot and one backslash.
    return "\\\\.\\HCD" + std::to_string(number);
}

std::string devicePath(const std::string &name)
{
    return "\\\\.\\" + name;
}

// Does no bounds check: the caller must make sure offset plus four bytes lie inside the record.
std::uint32_t readU32(const unsigned char *record, std::size_t offset)
{
    const unsigned char *p = record + offset;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeU32(unsigned char *record, std::size_t offset, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        record[offset + static_cast<std::size_t>(k)] = static_cast<unsigned char>(value >> (8 * k));
}

// The probe must at least reach the name offset before the length at its start is trusted; a
// shorter or null probe gives 0.
std::uint32_t rootHubNameLength(const unsigned char *probe, std::size_t size)
{
    return probe && size >= RootHubNameOffset ? readU32(probe, 0) : 0;
}

std::uint32_t connectionNameLength(const unsigned char *probe, std::size_t size)
{
    // Needs the eight bytes up to the name, since the length sits at byte 4 after the connection
    // index.
    return probe && size >= ConnectionNameOffset ? readU32(probe, ConnectionNameLengthOffset) : 0;
}

std::u16string rootHubName(const unsigned char *record, std::size_t size)
{
    return nameFrom(record, size, RootHubNameOffset);
}

std::u16string connectionName(const unsigned char *record, std::size_t size)
{
    return nameFrom(record, size, ConnectionNameOffset);
}

std::optional<int> portCount(const unsigned char *record, std::size_t size)
{
    // Only the full 76-byte record counts; the port count is the single byte at offset 6.
    if (!record || size < NodeInformationSize)
        return std::nullopt;
    return record[PortCountOffset];
}

std::optional<UsbPortConnection> portConnection(const unsigned char *record, std::size_t size)
{
    if (!record || size < ConnectionFixedSize)
        return std::nullopt;
    UsbPortConnection connection;
    // Any state other than 1 counts as not connected.
    connection.connected = readU32(record, ConnectionStatusOffset) == DeviceConnected;
    const bool hub = record[DeviceIsHubOffset] != 0;
    // Windows alone says what is a hub: a device that calls itself one but
    // is not taken for one is asked like any other device.
    const std::uint8_t deviceClass = record[DeviceClassOffset];
    // If Windows sets its hub flag, the class is reported as hub. If the flag is clear but the
    // device claims the hub class, the class becomes 0, so the walk asks it like any device.
    connection.deviceClass = hub ? Usb::ClassHub : (deviceClass == Usb::ClassHub ? 0 : deviceClass);
    return connection;
}

void packDescriptorRequest(unsigned char *record, std::uint32_t port, const Usb::ControlRequest &request)
{
    // Clearing all 267 bytes leaves setup bytes 0 and 1, the request type and request, at zero.
    std::memset(record, 0, DescriptorRequestSize);
    writeU32(record, ConnectionIndexOffset, port);
    unsigned char *setup = record + SetupOffset;
    // The length is capped at the 255 data bytes: a request length of 300 asks for 255.
    const std::uint16_t length = static_cast<std::uint16_t>(
        std::min<std::size_t>(request.length, DescriptorDataSize));
    setup[2] = static_cast<unsigned char>(request.value);
    setup[3] = static_cast<unsigned char>(request.value >> 8);
    setup[4] = static_cast<unsigned char>(request.index);
    setup[5] = static_cast<unsigned char>(request.index >> 8);
    setup[6] = static_cast<unsigned char>(length);
    setup[7] = static_cast<unsigned char>(length >> 8);
}

int descriptorAnswer(const unsigned char *record, std::size_t returned, unsigned char *data, std::size_t size)
{
    // An answer shorter than the 12 header bytes, or longer than the record, carries no
    // descriptor.
    if (!record || returned < DescriptorDataOffset || returned > DescriptorRequestSize)
        return -1;
    // With returned 30, 18 bytes were received. If data has room for 10, only 10 are copied, yet
    // 18 is still returned. A returned of exactly 12 gives 0, not -1.
    const std::size_t received = returned - DescriptorDataOffset;
    if (data)
        std::memcpy(data, record + DescriptorDataOffset, std::min(received, size));
    return static_cast<int>(received);
}

} // namespace HubRecords
