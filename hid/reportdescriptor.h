// SPDX-License-Identifier: MIT
#ifndef REPORTDESCRIPTOR_H
#define REPORTDESCRIPTOR_H

#include <cstddef>
#include <cstdint>

// Whether a HID report descriptor declares report ids, i.e. whether the
// device prefixes each report with its id. The descriptor comes from the
// device, so every item is bounds-checked; a truncated item ends the scan.
bool usesNumberedReports(const std::uint8_t *descriptor, std::size_t length);

#endif // REPORTDESCRIPTOR_H
