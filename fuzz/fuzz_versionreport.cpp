// SPDX-License-Identifier: MIT
// The controller's version input report, of any length: fewer bytes than
// the report has is a failed read, never a version.

#include "fuzzcheck.h"
#include "usbrequests.h"
#include "versionreport.h"

#include <QLatin1Char>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<int> version = versionByte(data, size);
    if (size < VersionReport::Length) {
        FUZZ_CHECK(!version);
        return 0;
    }
    FUZZ_CHECK(version && *version == data[VersionReport::VersionOffset]);

    // The decimal value with a point after its first digit.
    const QString text = versionText(*version);
    FUZZ_CHECK(text.indexOf(QLatin1Char('.')) == 1);
    FUZZ_CHECK(QString(text).remove(1, 1) == QString::number(*version));
    return 0;
}
