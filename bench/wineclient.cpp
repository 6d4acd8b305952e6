// SPDX-License-Identifier: MIT
// The minimal client as a Windows program, the yardstick for the update
// run under Wine (vorlane_bench_wine):
//   vorlane_wineclient.exe RESULTFILE IMAGEFILE
// The same code as the Linux client (minimalclient.cpp), here on hidapi's
// Windows backend and Wine's HID stack. Waits for the bootloader to be
// listed first (Wine's bus driver may still be starting). Writes one line,
// "DONE passed" or what failed, to RESULTFILE (Wine loses a console
// program's output without a terminal) and exits 0 only on success.

#include "minimalclient.h"

#include <hidapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <windows.h>

namespace {

constexpr unsigned short VendorId = 0x2E2C;
constexpr unsigned short ProductId = 0x8008;
constexpr DWORD AppearLimitMs = 30000;
// The program's first exchange comes seconds after its start (prompt,
// Update); the client's waits as long as it takes Wine to settle after a
// process start, so that neither run shares its time with that.
constexpr DWORD SettleMs = 1000;

bool bootloaderListed()
{
    hid_device_info *found = hid_enumerate(VendorId, ProductId);
    hid_free_enumeration(found);
    return found != nullptr;
}

int finish(std::FILE *out, const char *result, int code)
{
    std::fprintf(out, "%s\n", result);
    std::fclose(out);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out)
        return 2;
    std::ifstream file(argv[2], std::ios::binary);
    if (!file)
        return finish(out, "FAIL cannot open the image", 1);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (hid_init() != 0)
        return finish(out, "FAIL hid_init", 1);
    const DWORD start = GetTickCount();
    while (!bootloaderListed()) {
        if (GetTickCount() - start > AppearLimitMs)
            return finish(out, "FAIL no bootloader 2E2C:8008", 1);
        Sleep(20);
    }
    Sleep(SettleMs);
    const bool ok = runMinimalClient(QByteArray(bytes.data(), int(bytes.size())));
    hid_exit();
    return ok ? finish(out, "DONE passed", 0) : finish(out, "FAIL the exchanges", 1);
}
