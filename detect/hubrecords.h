// SPDX-License-Identifier: MIT
#ifndef HUBRECORDS_H
#define HUBRECORDS_H

// The records Windows' USB host-controller and hub I/O controls take and
// return, packed and little-endian, and the walk's reading and writing of
// them. Pure byte handling, so the layout is checked on every platform.

#include "usbhostbackend.h"
#include "usbrequests.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace HubRecords {

// I/O control codes (device type USB, buffered, any access).
constexpr std::uint32_t GetRootHubName = 0x220408;
constexpr std::uint32_t GetNodeInformation = 0x220408; // the same code, sent to a hub
constexpr std::uint32_t GetNodeConnectionInformation = 0x22040C;
constexpr std::uint32_t GetDescriptorFromNodeConnection = 0x220410;
constexpr std::uint32_t GetNodeConnectionName = 0x220414;

constexpr int HostControllerCount = 10; // \\.\HCD0 to \\.\HCD9, always all

// Root hub name: actual length in bytes (whole record), then UTF-16.
constexpr std::size_t RootHubNameProbeSize = 6;
constexpr std::size_t RootHubNameOffset = 4;

// Node information: the hub descriptor's port count.
constexpr std::size_t NodeInformationSize = 76;
constexpr std::size_t PortCountOffset = 6;

// Node connection information: 35 fixed bytes and room for 30 pipes of 11.
constexpr std::size_t ConnectionInformationSize = 365;
constexpr std::size_t ConnectionIndexOffset = 0;
constexpr std::size_t DeviceClassOffset = 8; // bDeviceClass of the device descriptor at 4
constexpr std::size_t DeviceIsHubOffset = 24;
constexpr std::size_t ConnectionStatusOffset = 31;
constexpr std::uint32_t DeviceConnected = 1;

// Descriptor request: connection index, 8-byte setup packet, 255 data bytes.
constexpr std::size_t DescriptorRequestSize = 267;
constexpr std::size_t SetupOffset = 4;
constexpr std::size_t DescriptorDataOffset = 12;
constexpr std::size_t DescriptorDataSize = DescriptorRequestSize - DescriptorDataOffset;

// Connection name: connection index, actual length (whole record), UTF-16.
constexpr std::size_t ConnectionNameProbeSize = 10;
constexpr std::size_t ConnectionNameLengthOffset = 4;
constexpr std::size_t ConnectionNameOffset = 8;

// "\\.\HCDn", and "\\.\" before a hub's name.
std::string hostControllerPath(int number);
std::string devicePath(const std::string &name);

std::uint32_t readU32(const unsigned char *record, std::size_t offset);
void writeU32(unsigned char *record, std::size_t offset, std::uint32_t value);

// The actual length a first, short name request reports, in bytes.
std::uint32_t rootHubNameLength(const unsigned char *probe, std::size_t size);
std::uint32_t connectionNameLength(const unsigned char *probe, std::size_t size);

// The UTF-16 name in a full name record of size bytes: from its offset to
// the end of the record or to a zero unit, whichever comes first. Empty when
// the record is too short to hold any name.
std::u16string rootHubName(const unsigned char *record, std::size_t size);
std::u16string connectionName(const unsigned char *record, std::size_t size);

// A hub's port count from its node information; nothing when the record is
// not the full 76 bytes.
std::optional<int> portCount(const unsigned char *record, std::size_t size);

// What the walk needs of one port's connection information: connected only
// in state DeviceConnected; a hub whenever Windows says so, whatever the
// state. Nothing when fewer than the fixed bytes came back.
std::optional<UsbPortConnection> portConnection(const unsigned char *record, std::size_t size);

// Fills a cleared descriptor request for the device on port. Windows makes
// the standard GET_DESCRIPTOR itself: request type and request stay zero,
// value, index and length (at most the 255 data bytes) are the request's.
void packDescriptorRequest(unsigned char *record, std::uint32_t port, const Usb::ControlRequest &request);

// The descriptor bytes from an answered request of returned bytes, copied
// into data (at most size). Their count, or -1 when the answer carries no
// descriptor bytes at all.
int descriptorAnswer(const unsigned char *record, std::size_t returned, unsigned char *data, std::size_t size);

} // namespace HubRecords

#endif // HUBRECORDS_H
