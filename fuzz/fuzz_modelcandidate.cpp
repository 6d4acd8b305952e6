// SPDX-License-Identifier: MIT
// String descriptor 2 as the identity probe receives it, of any length and
// content: the candidate always has the model name's length and takes only
// bytes that are there.

#include "fuzzcheck.h"
#include "modelcandidate.h"
#include "usbrequests.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString candidate = modelCandidate(data, size);
    FUZZ_CHECK(candidate.size() == ControllerModel::NameLength);
    for (int k = 0; k < ControllerModel::NameLength; ++k) {
        const std::size_t at = static_cast<std::size_t>(2 + 2 * k);
        const unsigned char expected = at < size ? data[at] : 0;
        FUZZ_CHECK(candidate.at(k).unicode() == expected);
    }

    // The probe passes its whole cleared buffer: the bytes that did not
    // arrive are zero there, which must read the same as absent.
    unsigned char buffer[ControllerModel::ResponseBufferSize] = {};
    std::memcpy(buffer, data, std::min(size, sizeof buffer));
    FUZZ_CHECK(modelCandidate(buffer, sizeof buffer) == candidate);
    return 0;
}
