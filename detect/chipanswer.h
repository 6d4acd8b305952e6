// SPDX-License-Identifier: MIT
#ifndef CHIPANSWER_H
#define CHIPANSWER_H

#include <cstddef>
#include <optional>
#include <string>

// The checks the hub walk applies to a device's answer to the chip string
// request. result is what the transfer returned (bytes received, or a
// negative error); data holds size bytes, the received ones first.

// The answer's text up to its first zero unit, or nothing when the answer is
// not a well-formed string descriptor of exactly the bytes received.
std::optional<std::u16string> chipAnswerText(int result, const unsigned char *data, std::size_t size);

// Whether the answer names the chip, exactly and case-sensitively.
bool isChipAnswer(int result, const unsigned char *data, std::size_t size);

#endif // CHIPANSWER_H
