// SPDX-License-Identifier: MIT
#ifndef USBREQUESTS_H
#define USBREQUESTS_H

// What detection asks of USB devices: the standard request that reads a
// string descriptor, the controller's model string and the chip string the
// hub walk counts, and the controller's version input report.

#include <cstdint>

namespace Usb {

// Device to host, standard request, device recipient.
constexpr std::uint8_t RequestTypeStandardIn = 0x80;
constexpr std::uint8_t RequestGetDescriptor = 6;
constexpr std::uint8_t DescriptorTypeString = 3;
constexpr std::uint8_t ClassHub = 9;

// A string descriptor: length byte, type byte, then UTF-16LE code units.
constexpr int StringHeaderLength = 2;
constexpr int StringUnitSize = 2;

constexpr std::uint16_t stringDescriptorValue(std::uint8_t index)
{
    return static_cast<std::uint16_t>(DescriptorTypeString << 8 | index);
}

// The setup packet of a control transfer, and how long to wait for it.
struct ControlRequest
{
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    unsigned int timeoutMs;
};

// A device that never answers must not hold the window for good.
constexpr unsigned int ControlTimeoutMs = 1000;
constexpr std::uint16_t StringRequestLength = 255;

} // namespace Usb

namespace ControllerModel {

// String descriptor 2, language 0: the first characters name the model.
constexpr std::uint8_t StringIndex = 2;
constexpr std::uint16_t Language = 0;
constexpr char Name[] = "RU1 Tandem Arc";
constexpr int NameLength = sizeof Name - 1;
constexpr int ResponseBufferSize = 512;

constexpr Usb::ControlRequest Request{Usb::RequestTypeStandardIn, Usb::RequestGetDescriptor,
                                      Usb::stringDescriptorValue(StringIndex), Language,
                                      Usb::StringRequestLength, Usb::ControlTimeoutMs};

} // namespace ControllerModel

namespace ChipString {

// The vendor string every device that is not a hub is asked for before an
// update; an answer with this text is counted.
constexpr std::uint8_t StringIndex = 0xAC;
constexpr std::uint16_t Language = 0x6068;
constexpr char16_t Text[] = u"VO60V168";

constexpr Usb::ControlRequest Request{Usb::RequestTypeStandardIn, Usb::RequestGetDescriptor,
                                      Usb::stringDescriptorValue(StringIndex), Language,
                                      Usb::StringRequestLength, Usb::ControlTimeoutMs};

} // namespace ChipString

namespace VersionReport {

// One input report of normal mode; its twelfth byte as delivered (report id
// first) is the firmware version.
constexpr std::uint32_t Length = 12;
constexpr int BufferSize = 32;
constexpr int VersionOffset = 11;

} // namespace VersionReport

#endif // USBREQUESTS_H
