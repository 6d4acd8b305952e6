// SPDX-License-Identifier: MIT
// The product's hub walk, alone in a Windows program: it walks once, then
// writes "walk-end count=N" into the simulated driver's log (through its
// \\.\HCDSIM device, so the mark follows every request and close the walk
// made) and prints N.

#include "hubwalk.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD MarkControl = 0x80002000u;

// The driver makes \\.\HCDSIM last; until it opens, the table is not up.
bool waitForDriver()
{
    for (int k = 0; k < 500; ++k) {
        HANDLE control = CreateFileA("\\\\.\\HCDSIM", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (control != INVALID_HANDLE_VALUE) {
            CloseHandle(control);
            return true;
        }
        Sleep(20);
    }
    return false;
}

bool mark(const char *text)
{
    HANDLE control = CreateFileA("\\\\.\\HCDSIM", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (control == INVALID_HANDLE_VALUE)
        return false;
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(control, MarkControl, const_cast<char *>(text), static_cast<DWORD>(std::strlen(text)),
                                    nullptr, 0, &bytes, nullptr);
    CloseHandle(control);
    return ok;
}

} // namespace

int main()
{
    if (!waitForDriver()) {
        std::printf("no driver\n");
        return 3;
    }
    // A count left from before must not survive the walk.
    chipMatchCount = 42;
    walkHostControllers();
    char text[64];
    std::snprintf(text, sizeof text, "walk-end count=%d", static_cast<int>(chipMatchCount));
    std::printf("%d\n", static_cast<int>(chipMatchCount));
    return mark(text) ? 0 : 4;
}
