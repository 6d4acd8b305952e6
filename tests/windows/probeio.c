// SPDX-License-Identifier: MIT
#include "probeio.h"

#include <stdarg.h>
#include <stdio.h>
#include <windows.h>

// Shared plumbing for the HID probes: probeBegin opens the result file and starts hidapi, note
// appends one flushed line to it, openWhenPresent retries hid_open every 20 ms for up to 30 s, and
// probeEnd stops hidapi, writes the verdict and closes the file; note needs probeBegin's file open
// first.
enum { AppearLimitMs = 30000, AppearPollMs = 20 };

static FILE *out;

int probeBegin(const char *resultFile)
{
    out = fopen(resultFile, "w");
    if (!out)
        return 0;
    if (hid_init() != 0) {
        const wchar_t *why = hid_error(NULL);
        note("FAIL hid_init: %ls", why ? why : L"");
        return 0;
    }
    note("PASS hid_init");
    return 1;
}

void note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fputc('\n', out);
    // Flushing each line keeps earlier findings in the file even if the probe never reaches
    // probeEnd.
    fflush(out);
}

hid_device *openWhenPresent(unsigned short vendor, unsigned short product)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        hid_device *dev = hid_open(vendor, product, NULL);
        if (dev || GetTickCount64() - start > AppearLimitMs)
            return dev;
        Sleep(AppearPollMs);
    }
}

int probeEnd(int passed)
{
    hid_exit();
    note(passed ? "DONE passed" : "DONE failed");
    fclose(out);
    return passed ? 0 : 1;
}
