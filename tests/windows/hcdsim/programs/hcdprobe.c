// SPDX-License-Identifier: MIT
// Sends raw I/O controls to devices of the simulated host-controller driver
// and prints what came back, so that the driver's own answers and size
// rules can be checked without any walk above them.
//
//   hcdprobe.exe NAME [CODE IN OUT HEX]... [-- NAME [CODE IN OUT HEX]...]...
//
// Each group opens \\.\NAME as a hub walk would (write access, shared for
// writing), sends its requests and closes it. A request: CODE in hex, the
// input and output sizes, the input's first bytes in hex (the rest zero).
// On stdout, per group "group K NAME", then one line per step:
//   open ok | open error=E
//   ok bytes=N data=HEX | more bytes=N data=HEX (error 234) | fail error=E
// The driver's log gets "mark group K" before each group and "mark
// probe-end" at the end.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The driver makes \\.\HCDSIM last; until it opens, the table is not up.
static int waitForDriver(void)
{
    for (int k = 0; k < 500; ++k) {
        HANDLE control = CreateFileA("\\\\.\\HCDSIM", GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
        if (control != INVALID_HANDLE_VALUE) {
            CloseHandle(control);
            return 1;
        }
        Sleep(20);
    }
    return 0;
}

static void mark(const char *text)
{
    HANDLE control = CreateFileA("\\\\.\\HCDSIM", GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (control == INVALID_HANDLE_VALUE)
        return;
    DWORD bytes = 0;
    DeviceIoControl(control, 0x80002000u, (void *)text, (DWORD)strlen(text), NULL, 0, &bytes, NULL);
    CloseHandle(control);
}

static void request(HANDLE device, char **arg)
{
    const DWORD code = strtoul(arg[0], NULL, 16);
    const DWORD in = strtoul(arg[1], NULL, 10);
    const DWORD out = strtoul(arg[2], NULL, 10);
    const DWORD size = in > out ? in : out;
    unsigned char *buffer = calloc(size ? size : 1, 1);
    const char *hex = arg[3];
    for (DWORD at = 0; hex[0] && hex[1] && at < size; ++at, hex += 2) {
        char pair[3] = {hex[0], hex[1], 0};
        buffer[at] = (unsigned char)strtoul(pair, NULL, 16);
    }
    DWORD bytes = 0;
    SetLastError(0);
    const BOOL ok = DeviceIoControl(device, code, in ? buffer : NULL, in, out ? buffer : NULL, out, &bytes, NULL);
    const DWORD error = GetLastError();
    // A failure's count and data mean something only for a partial answer.
    if (ok || error == ERROR_MORE_DATA) {
        printf(ok ? "ok bytes=%lu data=" : "more bytes=%lu data=", bytes);
        for (DWORD at = 0; at < bytes && at < out; ++at)
            printf("%02x", buffer[at]);
        printf("\n");
    } else {
        printf("fail error=%lu\n", error);
    }
    free(buffer);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: hcdprobe NAME [CODE IN OUT HEX]... [-- NAME ...]...\n");
        return 2;
    }
    if (!waitForDriver()) {
        printf("no driver\n");
        return 3;
    }
    int group = 0;
    for (int k = 1; k < argc;) {
        int end = k + 1;
        while (end < argc && strcmp(argv[end], "--") != 0)
            ++end;
        if ((end - k - 1) % 4 != 0) {
            fprintf(stderr, "group %d: requests come in fours\n", group);
            return 2;
        }
        char text[64];
        snprintf(text, sizeof text, "group %d", group);
        mark(text);
        printf("group %d %s\n", group++, argv[k]);

        char path[512];
        snprintf(path, sizeof path, "\\\\.\\%s", argv[k]);
        HANDLE device = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
        if (device == INVALID_HANDLE_VALUE) {
            printf("open error=%lu\n", GetLastError());
        } else {
            printf("open ok\n");
            for (int r = k + 1; r + 3 < end; r += 4)
                request(device, argv + r);
            CloseHandle(device);
        }
        k = end + 1;
    }
    fflush(stdout);
    mark("probe-end");
    return 0;
}
