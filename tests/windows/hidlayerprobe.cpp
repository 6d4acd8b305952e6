// SPDX-License-Identifier: MIT
// Runs under Wine, above the simulated controller: the program's own HID
// operations (hid/hidlayer.h) built for Windows, on devices found with
// hid_open.
//
//   hidlayerprobe.exe RESULTFILE exchange BLOCK SEED
//       an input report from the normal-mode controller; the bootloader's
//       open, write, select, read-back and close through the feature
//       operations
//   hidlayerprobe.exe RESULTFILE silence
//       a read from a controller that sends nothing: how long until it
//       gives up
//
// Writes a line per step to RESULTFILE and exits 0 when every step went as
// the operations promise; the caller checks the device's side.

#include "hidlayer.h"
#include "probeio.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The controller's other normal-mode identity; the tests keep it silent.
constexpr unsigned short SilentVendorId = 0x24C6;
constexpr unsigned short SilentProductId = 0x581A;
constexpr int ReportLength = 265;
constexpr int BlockSize = 256;
constexpr int BlockData = 9;
constexpr int InputLength = 1 + 11;     // id 0, then the data

std::vector<unsigned char> command(unsigned char id, unsigned char code, unsigned char block)
{
    std::vector<unsigned char> report(ReportLength, 0);
    const unsigned char head[] = {id, code, block, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(report.data(), head, sizeof head);
    return report;
}

std::string hex(const unsigned char *bytes, size_t length)
{
    std::string text;
    char two[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

bool exchange(int block, int seed)
{
    hid_device *normal = openWhenPresent(ProbeVendorId, ProbeNormalModeId);
    if (!normal) {
        note("FAIL open normal mode");
        return false;
    }
    unsigned char input[InputLength + 4];
    std::memset(input, 0xEE, sizeof input);
    uint32_t count = 0;
    const int read = hid_ReadFile(normal, input, InputLength, &count);
    hid_close(normal);
    if (read != 1 || count != InputLength) {
        note("FAIL hid_ReadFile: %d, %u bytes", read, count);
        return false;
    }
    note("INPUT %s", hex(input, count).c_str());
    // Nothing past the length the caller gave.
    if (input[InputLength] != 0xEE) {
        note("FAIL hid_ReadFile wrote past the length");
        return false;
    }

    hid_device *boot = openWhenPresent(ProbeVendorId, ProbeBootloaderId);
    if (!boot) {
        note("FAIL open bootloader");
        return false;
    }
    std::vector<unsigned char> write = command(0x01, 0xA8, static_cast<unsigned char>(block));
    for (int b = 0; b < BlockSize; ++b)
        write[BlockData + b] = static_cast<unsigned char>(seed + b * 7);
    const std::vector<std::vector<unsigned char>> sends{
        command(0x01, 0xA7, 0xFF), write, command(0x02, 0xAA, static_cast<unsigned char>(block))};
    bool ok = true;
    for (auto report : sends)
        ok = ok && hid_writeFieature(boot, report.data(), ReportLength) == 1;
    std::vector<unsigned char> answer(ReportLength, 0);
    answer[0] = 0x01;
    ok = ok && hid_readFeature(boot, answer.data(), ReportLength) == 1;
    if (ok)
        note("READBACK %s", hex(answer.data(), answer.size()).c_str());
    std::vector<unsigned char> close = command(0x02, 0xA9, 0);
    ok = ok && hid_writeFieature(boot, close.data(), ReportLength) == 1;
    hid_close(boot);
    if (!ok)
        note("FAIL feature operations");
    return ok;
}

bool silence()
{
    hid_device *silent = openWhenPresent(SilentVendorId, SilentProductId);
    if (!silent) {
        note("FAIL open the silent controller");
        return false;
    }
    unsigned char input[InputLength];
    std::memset(input, 0xEE, sizeof input);
    uint32_t count = 12345;
    const ULONGLONG start = GetTickCount64();
    const int read = hid_ReadFile(silent, input, InputLength, &count);
    const ULONGLONG waited = GetTickCount64() - start;
    hid_close(silent);
    note("WAITED %llu", waited);
    // A failed read leaves the caller's buffer and count as they were.
    bool untouched = count == 12345;
    for (unsigned char byte : input)
        untouched = untouched && byte == 0xEE;
    if (read != 0 || !untouched) {
        note("FAIL hid_ReadFile: %d, buffer %s", read, untouched ? "untouched" : "written");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || !probeBegin(argv[1]))
        return 2;
    const std::string mode = argv[2];
    bool ok = false;
    if (mode == "exchange" && argc == 5)
        ok = exchange(std::atoi(argv[3]), std::atoi(argv[4]));
    else if (mode == "silence")
        ok = silence();
    else
        note("FAIL unknown mode");
    return probeEnd(ok);
}
