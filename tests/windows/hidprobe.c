// SPDX-License-Identifier: MIT
// Runs under Wine, above the simulated controller: finds the bootloader and
// the normal-mode controller with hid_open, the way the program finds them,
// sends a block through a 265-byte feature report and reads it back, and
// reads one input report. Plain C on hidapi alone, so that it needs no Qt.
//
//   hidprobe.exe RESULTFILE BLOCK SEED
//
// Writes a line per step to RESULTFILE and exits 0 only when every step
// passed. The caller checks the other side: what the device received,
// byte for byte.

#include "probeio.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    ReportLength = 265,
    BlockSize = 256,
    BlockData = 9,
    InputLength = 11,
    ReadLimitMs = 4000,
};

static int fail(const char *step, hid_device *dev)
{
    const wchar_t *why = hid_error(dev);
    note("FAIL %s: %ls", step, why ? why : L"");
    return 1;
}

// Id, command, block, then what every bootloader command carries.
static void command(unsigned char *report, unsigned char id, unsigned char code, unsigned char block)
{
    static const unsigned char tail[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    memset(report, 0, ReportLength);
    report[0] = id;
    report[1] = code;
    report[2] = block;
    memcpy(report + 3, tail, sizeof tail);
}

static int bootloader(int block, int seed)
{
    unsigned char report[ReportLength];
    unsigned char answer[ReportLength];
    hid_device *dev = openWhenPresent(ProbeVendorId, ProbeBootloaderId);
    if (!dev)
        return fail("open bootloader 2E2C:8008", NULL);
    note("PASS open bootloader 2E2C:8008");

    struct { unsigned char id, code; int block; const char *name; } steps[] = {
        {0x01, 0xA7, 0xFF, "open session"},
        {0x01, 0xA8, block, "write block"},
        {0x02, 0xAA, block, "select block"},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        command(report, steps[i].id, steps[i].code, (unsigned char)steps[i].block);
        if (steps[i].code == 0xA8)
            for (int b = 0; b < BlockSize; ++b)
                report[BlockData + b] = (unsigned char)(seed + b * 7);
        const int sent = hid_send_feature_report(dev, report, ReportLength);
        if (sent != ReportLength) {
            note("FAIL %s: sent %d", steps[i].name, sent);
            hid_close(dev);
            return 1;
        }
        note("PASS %s", steps[i].name);
    }

    // The read-back: id 1, the block, zeros.
    memset(answer, 0xEE, sizeof answer);
    answer[0] = 0x01;
    const int got = hid_get_feature_report(dev, answer, ReportLength);
    int same = got == ReportLength && answer[0] == 0x01;
    for (int b = 0; same && b < BlockSize; ++b)
        same = answer[1 + b] == (unsigned char)(seed + b * 7);
    for (int b = 1 + BlockSize; same && b < ReportLength; ++b)
        same = answer[b] == 0;
    if (!same) {
        note("FAIL read back: %d bytes, first %02x %02x %02x", got, answer[0], answer[1], answer[2]);
        hid_close(dev);
        return 1;
    }
    note("PASS read back %d bytes", got);

    command(report, 0x02, 0xA9, 0);
    if (hid_send_feature_report(dev, report, ReportLength) != ReportLength) {
        hid_close(dev);
        return fail("close session", NULL);
    }
    note("PASS close session");
    hid_close(dev);
    return 0;
}

static int normalMode(void)
{
    // Room for more than the report: the caller checks the length.
    unsigned char report[InputLength + 8];
    hid_device *dev = openWhenPresent(ProbeVendorId, ProbeNormalModeId);
    if (!dev)
        return fail("open normal mode 2E2C:000A", NULL);
    note("PASS open normal mode 2E2C:000A");
    memset(report, 0xEE, sizeof report);
    const int got = hid_read_timeout(dev, report, sizeof report, ReadLimitMs);
    char hex[3 * sizeof report + 1] = "";
    for (int i = 0; i < got && i < (int)sizeof report; ++i)
        sprintf(hex + 3 * i, "%02x ", report[i]);
    hid_close(dev);
    if (got <= 0) {
        note("FAIL input report: %d", got);
        return 1;
    }
    note("INPUT %s", hex);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 4 || !probeBegin(argv[1]))
        return 2;
    int failed = bootloader(atoi(argv[2]), atoi(argv[3]));
    failed |= normalMode();
    return probeEnd(!failed);
}
