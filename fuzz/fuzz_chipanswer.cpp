// SPDX-License-Identifier: MIT
// Answers to the hub walk's chip string request: any transfer result, and
// string descriptors with any length byte, type byte and content.
//
// Input: the transfer's result as 4 bytes little-endian, then the bytes the
// answer buffer holds.

#include "chipanswer.h"
#include "fuzzcheck.h"
#include "usbrequests.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t inputSize)
{
    if (inputSize < 4)
        return 0;
    std::uint32_t raw = 0;
    for (int i = 3; i >= 0; --i)
        raw = raw << 8 | input[i];
    int result;
    std::memcpy(&result, &raw, sizeof result);

    // The answer in a block of exactly its own size.
    const std::vector<unsigned char> answer(input + 4, input + inputSize);
    const unsigned char *data = answer.data();
    const std::size_t size = answer.size();

    const std::optional<std::u16string> text = chipAnswerText(result, data, size);
    const bool wellFormed = data && result > 1 && static_cast<std::size_t>(result) <= size
                            && data[0] == result && data[1] == Usb::DescriptorTypeString
                            && result % 2 == 0;
    FUZZ_CHECK(text.has_value() == wellFormed);

    if (text) {
        // The units of the descriptor up to the first zero one, or all.
        const std::size_t units = static_cast<std::size_t>(result) / 2 - 1;
        FUZZ_CHECK(text->size() <= units);
        for (std::size_t k = 0; k < text->size(); ++k)
            FUZZ_CHECK((*text)[k] == (data[2 + 2 * k] | data[3 + 2 * k] << 8));
        if (text->size() < units)
            FUZZ_CHECK(data[2 + 2 * text->size()] == 0 && data[3 + 2 * text->size()] == 0);
    }

    FUZZ_CHECK(isChipAnswer(result, data, size) == (text && *text == ChipString::Text));
    return 0;
}
