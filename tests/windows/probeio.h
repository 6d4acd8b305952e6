// SPDX-License-Identifier: MIT
#ifndef PROBEIO_H
#define PROBEIO_H

// What the HID probes share, in plain C so that hidprobe.exe needs nothing
// but hidapi: their findings, a line each, in the result file named on
// their command line (Wine loses a console program's output without a
// terminal), and hid_open tried until Wine's bus driver has brought the
// device up.

#include <hidapi.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ProbeVendorId = 0x2E2C,
    ProbeBootloaderId = 0x8008,
    ProbeNormalModeId = 0x000A,
};

// The result file opened and hidapi started, each noted; 0 when either
// failed (no file: nothing can be noted).
int probeBegin(const char *resultFile);
// One line in the result file.
void note(const char *format, ...);
// The device, once it is there; NULL when it has not come in time.
hid_device *openWhenPresent(unsigned short vendor, unsigned short product);
// hidapi ended and the verdict noted ("DONE passed" or "DONE failed"); the
// exit code.
int probeEnd(int passed);

#ifdef __cplusplus
}
#endif

#endif // PROBEIO_H
