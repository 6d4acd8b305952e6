// SPDX-License-Identifier: MIT
#include "chipanswer.h"
#include "usbrequests.h"

std::optional<std::u16string> chipAnswerText(int result, const unsigned char *data, std::size_t size)
{
    // Fewer than two bytes cannot hold the length and type bytes, so a negative error, zero or one
    // byte all give nothing.
    if (!data || result <= 1 || static_cast<std::size_t>(result) > size)
        return std::nullopt;
    const int length = data[0];
    // The descriptor must say it is exactly as long as the transfer and be a whole number of units
    // long.
    if (data[1] != Usb::DescriptorTypeString || length != result || length % Usb::StringUnitSize != 0)
        return std::nullopt;

    std::u16string text;
    // The minus one drops the header's share of the length.
    const int units = length / Usb::StringUnitSize - 1;
    for (int k = 0; k < units; ++k) {
        const std::size_t at = Usb::StringHeaderLength + static_cast<std::size_t>(Usb::StringUnitSize * k);
        // Each unit is little-endian, low byte first.
        const char16_t unit = static_cast<char16_t>(data[at] | data[at + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

bool isChipAnswer(int result, const unsigned char *data, std::size_t size)
{
    const std::optional<std::u16string> text = chipAnswerText(result, data, size);
    return text && *text == ChipString::Text;
}
