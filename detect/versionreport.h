// SPDX-License-Identifier: MIT
#ifndef VERSIONREPORT_H
#define VERSIONREPORT_H

#include <QString>

#include <cstddef>
#include <optional>

// The firmware version carried by the controller's input report. The report
// comes from the device, so its length is whatever arrived.

// The version byte, or nothing when fewer bytes arrived than the report has:
// a short report is a failed read, not version 0.
std::optional<int> versionByte(const unsigned char *report, std::size_t received);

// The version as shown without its leading "V": the decimal value with a
// point after its first digit (115 gives "1.15", 9 gives "9.").
QString versionText(int version);

#endif // VERSIONREPORT_H
