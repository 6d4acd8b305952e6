// SPDX-License-Identifier: MIT
// A simulated USB host-controller and hub driver for Wine's winedevice.exe.
//
// It creates \\.\HCDn for every controller and \\.\NAME for every hub of a
// table read at start, answers the USB hub I/O controls from it with
// Windows' size rules, and writes every open, close and request to a log
// file, one line each. The table's and the log's paths are the values
// "Table" and "Log" of the driver's service key. \\.\HCDSIM, made last, is
// the test programs' own: an I/O control there writes a mark into the log.
//
// The table, one item a line, words separated by blanks, '#' to the end of
// the line a comment:
//   controller N ROOT            \\.\HCDN, whose root hub is named ROOT
//   hub NAME PORTS               a hub \\.\NAME with ports 1 to PORTS
//   port HUB P STATE hub NAME    port P of HUB holds the hub NAME ("-": a hub
//                                whose name is not reported)
//   port HUB P STATE device ANS  port P of HUB holds a device answering ANS
//   fail NODE REQUEST [P]        NODE (a controller's number or a hub's name)
//                                fails REQUEST (on port P only, if given)
// STATE is none, connected, failed-enumeration, general-failure,
// overcurrent, not-enough-power or a number. Ports not named hold nothing.
// ANS is what the device answers to string 0xAC in language 0x6068: chip
// (the string "VO60V168"), text:WORD, hex:BYTES (the whole descriptor as
// sent), or stall. REQUEST is root-hub-name, node-information,
// connection-information, descriptor or connection-name; root-hub-name-full
// and connection-name-full fail only the second, full-length read.
//
// The log: "open NODE #H", "close NODE #H" (H numbers the handles),
// "NODE #H REQUEST [port=P] [setup=...] in=I out=O -> STATUS BYTES",
// "mark TEXT", "ready" once the table is up, and
// "table error line L: ..." when it is not.

#include <ntddk.h>

#define POOL_TAG 0x6d697368u // "hsim" read backwards

// The hub I/O controls. GET_ROOT_HUB_NAME (to a controller) and
// GET_NODE_INFORMATION (to a hub) share one code.
#define IOCTL_ROOT_HUB_NAME_OR_NODE_INFORMATION 0x220408
#define IOCTL_CONNECTION_INFORMATION 0x22040C
#define IOCTL_DESCRIPTOR_FROM_CONNECTION 0x220410
#define IOCTL_CONNECTION_NAME 0x220414
// Sent to \\.\HCDSIM by a test program: its input text goes to the log.
#define IOCTL_MARK 0x80002000u

// Record sizes, packed as Windows publishes them.
#define ROOT_HUB_NAME_HEADER 4       // ActualLength, then the name
#define ROOT_HUB_NAME_MIN 6
#define NODE_INFORMATION_SIZE 76
#define CONNECTION_INFORMATION_FIXED 35
#define PIPE_INFO_SIZE 11
#define DESCRIPTOR_REQUEST_HEADER 12 // index, setup packet, then data
#define CONNECTION_NAME_HEADER 8     // index, ActualLength, then the name
#define CONNECTION_NAME_MIN 10

#define MAX_NAME 128
#define MAX_ANSWER 255
#define MAX_PORTS 255
#define MAX_TABLE (256 * 1024)

enum { StateNone = 0, StateConnected = 1 };

enum Request {
    ReqRootHubName,
    ReqNodeInformation,
    ReqConnectionInformation,
    ReqDescriptor,
    ReqConnectionName,
    ReqCount
};

static const char *const requestNames[ReqCount] = {
    "root-hub-name", "node-information", "connection-information", "descriptor", "connection-name",
};

// A failure the table asks for: the request on this node (and port, when
// port is not 0) fails with STATUS_UNSUCCESSFUL; "full" fails only the
// second, full-length step of a two-step name read.
typedef struct Failure {
    struct Failure *next;
    int request;
    ULONG port;
    BOOLEAN fullOnly;
} Failure;

typedef struct Port {
    ULONG state;
    BOOLEAN present;   // declared in the table
    BOOLEAN isHub;
    BOOLEAN stalls;    // the device stalls the string request
    USHORT pipes;
    char hubName[MAX_NAME];      // UTF-8, for a hub
    UCHAR answer[MAX_ANSWER];    // the device's whole string descriptor
    ULONG answerLength;
} Port;

typedef struct Node {
    struct Node *next;
    BOOLEAN isController;
    int controller;              // for a controller
    char name[MAX_NAME];         // UTF-8: hub name, or the root hub's name for a controller
    char label[MAX_NAME];        // as logged
    ULONG portCount;
    Port *ports;                 // [portCount], index 0 is port 1
    Failure *failures;
    PDEVICE_OBJECT device;
} Node;

static Node *nodes;
static HANDLE logFile;
static ULONG nextHandleId;
static PDEVICE_OBJECT controlDevice;

// ---------------------------------------------------------------- text

typedef struct Text {
    char bytes[1024];
    ULONG length;
} Text;

static void put(Text *t, const char *s)
{
    while (*s && t->length < sizeof t->bytes - 1)
        t->bytes[t->length++] = *s++;
}

static void putn(Text *t, const char *s, ULONG n)
{
    for (ULONG k = 0; k < n && t->length < sizeof t->bytes - 1; ++k)
        t->bytes[t->length++] = s[k];
}

static void putDec(Text *t, ULONG v)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n && t->length < sizeof t->bytes - 1)
        t->bytes[t->length++] = digits[--n];
}

static void putHex(Text *t, ULONG v, int width)
{
    static const char hex[] = "0123456789abcdef";
    for (int k = width - 1; k >= 0; --k)
        if (t->length < sizeof t->bytes - 1)
            t->bytes[t->length++] = hex[(v >> (4 * k)) & 0xF];
}

static void logLine(Text *t)
{
    if (!logFile)
        return;
    t->bytes[t->length++] = '\n';
    IO_STATUS_BLOCK io;
    ZwWriteFile(logFile, NULL, NULL, NULL, &io, t->bytes, t->length, NULL, NULL);
}

static BOOLEAN same(const char *a, const char *b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

static void copyText(char *to, const char *from, ULONG size)
{
    ULONG n = 0;
    while (from[n] && n + 1 < size) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
}

// UTF-8 to UTF-16 code units; returns the count, or -1 on a bad sequence.
static int utf16(const char *s, WCHAR *out, int room)
{
    int n = 0;
    const UCHAR *p = (const UCHAR *)s;
    while (*p) {
        ULONG c;
        int more;
        if (*p < 0x80)
            c = *p, more = 0;
        else if ((*p & 0xE0) == 0xC0)
            c = *p & 0x1F, more = 1;
        else if ((*p & 0xF0) == 0xE0)
            c = *p & 0x0F, more = 2;
        else if ((*p & 0xF8) == 0xF0)
            c = *p & 0x07, more = 3;
        else
            return -1;
        ++p;
        for (int k = 0; k < more; ++k, ++p) {
            if ((*p & 0xC0) != 0x80)
                return -1;
            c = c << 6 | (*p & 0x3F);
        }
        if (c >= 0x10000) {
            if (n + 2 > room)
                return -1;
            c -= 0x10000;
            out[n++] = (WCHAR)(0xD800 | c >> 10);
            out[n++] = (WCHAR)(0xDC00 | (c & 0x3FF));
        } else {
            if (n + 1 > room)
                return -1;
            out[n++] = (WCHAR)c;
        }
    }
    return n;
}

// ---------------------------------------------------------------- table

static void *allocate(SIZE_T size)
{
    void *p = ExAllocatePoolWithTag(NonPagedPool, size, POOL_TAG);
    if (p)
        RtlZeroMemory(p, size);
    return p;
}

static Node *findHub(const char *name)
{
    for (Node *n = nodes; n; n = n->next)
        if (!n->isController && same(n->name, name))
            return n;
    return NULL;
}

static Node *findController(int number)
{
    for (Node *n = nodes; n; n = n->next)
        if (n->isController && n->controller == number)
            return n;
    return NULL;
}

static BOOLEAN parseNumber(const char *s, ULONG *value)
{
    ULONG v = 0;
    if (!*s)
        return FALSE;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9' || v > 100000)
            return FALSE;
        v = v * 10 + (ULONG)(*s - '0');
    }
    *value = v;
    return TRUE;
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static void logTableError(ULONG line, const char *what)
{
    Text t = {0};
    put(&t, "table error line ");
    putDec(&t, line);
    put(&t, ": ");
    put(&t, what);
    logLine(&t);
}

// The string descriptor of a text: length byte, type 3, UTF-16LE units.
static BOOLEAN stringDescriptor(const char *text, Port *port)
{
    WCHAR units[MAX_ANSWER / 2];
    const int n = utf16(text, units, MAX_ANSWER / 2 - 1);
    if (n < 0)
        return FALSE;
    port->answerLength = 2 + 2 * (ULONG)n;
    port->answer[0] = (UCHAR)port->answerLength;
    port->answer[1] = 3;
    for (int k = 0; k < n; ++k) {
        port->answer[2 + 2 * k] = (UCHAR)(units[k] & 0xFF);
        port->answer[3 + 2 * k] = (UCHAR)(units[k] >> 8);
    }
    return TRUE;
}

static BOOLEAN parseAnswer(const char *spec, Port *port)
{
    if (same(spec, "stall")) {
        port->stalls = TRUE;
        return TRUE;
    }
    if (same(spec, "chip"))
        return stringDescriptor("VO60V168", port);
    if (spec[0] == 't' && spec[1] == 'e' && spec[2] == 'x' && spec[3] == 't' && spec[4] == ':')
        return stringDescriptor(spec + 5, port);
    if (spec[0] == 'h' && spec[1] == 'e' && spec[2] == 'x' && spec[3] == ':') {
        const char *p = spec + 4;
        ULONG n = 0;
        while (p[0] && p[1]) {
            const int hi = hexDigit(p[0]), lo = hexDigit(p[1]);
            if (hi < 0 || lo < 0 || n >= MAX_ANSWER)
                return FALSE;
            port->answer[n++] = (UCHAR)(hi << 4 | lo);
            p += 2;
        }
        port->answerLength = n;
        return *p == 0;
    }
    return FALSE;
}

static BOOLEAN parseState(const char *s, ULONG *state)
{
    static const char *const names[] = {
        "none", "connected", "failed-enumeration", "general-failure", "overcurrent", "not-enough-power",
    };
    for (ULONG k = 0; k < sizeof names / sizeof *names; ++k)
        if (same(s, names[k])) {
            *state = k;
            return TRUE;
        }
    return parseNumber(s, state);
}

static int parseRequest(const char *s, BOOLEAN *fullOnly)
{
    *fullOnly = FALSE;
    if (same(s, "root-hub-name-full") || same(s, "connection-name-full")) {
        *fullOnly = TRUE;
        return same(s, "root-hub-name-full") ? ReqRootHubName : ReqConnectionName;
    }
    for (int k = 0; k < ReqCount; ++k)
        if (same(s, requestNames[k]))
            return k;
    return -1;
}

static Node *newNode(void)
{
    Node *n = allocate(sizeof *n);
    if (!n)
        return NULL;
    n->next = nodes;
    nodes = n;
    return n;
}

// A node named in a "fail" line: a controller's number or a hub's name.
static Node *target(const char *s)
{
    ULONG number;
    if (parseNumber(s, &number))
        return findController((int)number);
    return findHub(s);
}

static BOOLEAN parseLine(char **word, int words, ULONG line)
{
    ULONG number, port;
    if (same(word[0], "controller") && words == 3 && parseNumber(word[1], &number) && number < 100) {
        Node *n = newNode();
        if (!n)
            return FALSE;
        n->isController = TRUE;
        n->controller = (int)number;
        copyText(n->name, word[2], sizeof n->name);
        Text t = {0};
        put(&t, "HCD");
        putDec(&t, number);
        t.bytes[t.length] = 0;
        copyText(n->label, t.bytes, sizeof n->label);
        return TRUE;
    }
    if (same(word[0], "hub") && words == 3 && parseNumber(word[2], &number) && number <= MAX_PORTS) {
        if (findHub(word[1])) {
            logTableError(line, "hub declared twice");
            return FALSE;
        }
        Node *n = newNode();
        if (!n)
            return FALSE;
        copyText(n->name, word[1], sizeof n->name);
        copyText(n->label, word[1], sizeof n->label);
        n->portCount = number;
        if (number && !(n->ports = allocate(sizeof(Port) * number)))
            return FALSE;
        return TRUE;
    }
    if (same(word[0], "port") && words >= 5 && parseNumber(word[2], &port)) {
        Node *hub = findHub(word[1]);
        if (!hub || port == 0 || port > hub->portCount) {
            logTableError(line, "no such hub or port");
            return FALSE;
        }
        Port *p = &hub->ports[port - 1];
        if (p->present || !parseState(word[3], &p->state)) {
            logTableError(line, "port state");
            return FALSE;
        }
        p->present = TRUE;
        if (same(word[4], "hub") && words == 6) {
            p->isHub = TRUE;
            p->pipes = 1;
            // "-": a hub whose name the driver does not report.
            if (!same(word[5], "-"))
                copyText(p->hubName, word[5], sizeof p->hubName);
            return TRUE;
        }
        if (same(word[4], "device") && words == 6) {
            p->pipes = 2;
            if (parseAnswer(word[5], p))
                return TRUE;
            logTableError(line, "answer");
            return FALSE;
        }
        logTableError(line, "port kind");
        return FALSE;
    }
    if (same(word[0], "fail") && (words == 3 || words == 4)) {
        Node *n = target(word[1]);
        Failure *f = allocate(sizeof *f);
        if (!n || !f) {
            logTableError(line, "no such node");
            return FALSE;
        }
        f->request = parseRequest(word[2], &f->fullOnly);
        if (f->request < 0 || (words == 4 && !parseNumber(word[3], &f->port))) {
            logTableError(line, "request");
            return FALSE;
        }
        f->next = n->failures;
        n->failures = f;
        return TRUE;
    }
    logTableError(line, "unknown line");
    return FALSE;
}

// Lines of words separated by blanks; '#' starts a comment.
static BOOLEAN parseTable(char *text, ULONG size)
{
    ULONG line = 0;
    char *p = text, *end = text + size;
    while (p < end) {
        ++line;
        char *eol = p;
        while (eol < end && *eol != '\n')
            ++eol;
        *eol = 0;
        char *word[8];
        int words = 0;
        for (char *q = p; *q && *q != '#';) {
            while (*q == ' ' || *q == '\t' || *q == '\r')
                *q++ = 0;
            if (!*q || *q == '#')
                break;
            if (words == 8) {
                logTableError(line, "too many words");
                return FALSE;
            }
            word[words++] = q;
            while (*q && *q != ' ' && *q != '\t' && *q != '\r' && *q != '#')
                ++q;
            if (*q == '#')
                *q = 0;
        }
        if (words && !parseLine(word, words, line))
            return FALSE;
        p = eol + 1;
    }
    return TRUE;
}

// ---------------------------------------------------------------- files

static NTSTATUS openFile(PCWSTR path, ACCESS_MASK access, ULONG disposition, HANDLE *handle)
{
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    IO_STATUS_BLOCK io;
    RtlInitUnicodeString(&name, path);
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    return ZwCreateFile(handle, access | SYNCHRONIZE, &attributes, &io, NULL, FILE_ATTRIBUTE_NORMAL,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                        FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, NULL, 0);
}

// A REG_SZ value of the service key, NUL-terminated, in pool memory.
static WCHAR *serviceValue(PUNICODE_STRING key, PCWSTR value)
{
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    HANDLE handle;
    InitializeObjectAttributes(&attributes, key, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&handle, KEY_READ, &attributes)))
        return NULL;
    RtlInitUnicodeString(&name, value);
    ULONG size = 0;
    WCHAR *result = NULL;
    ZwQueryValueKey(handle, &name, KeyValuePartialInformation, NULL, 0, &size);
    KEY_VALUE_PARTIAL_INFORMATION *info = size ? allocate(size) : NULL;
    if (info && NT_SUCCESS(ZwQueryValueKey(handle, &name, KeyValuePartialInformation, info, size, &size))
        && info->Type == REG_SZ && (result = allocate(info->DataLength + sizeof(WCHAR))))
        RtlCopyMemory(result, info->Data, info->DataLength);
    if (info)
        ExFreePool(info);
    ZwClose(handle);
    return result;
}

static BOOLEAN readTable(PCWSTR path)
{
    HANDLE file;
    if (!NT_SUCCESS(openFile(path, GENERIC_READ, FILE_OPEN, &file)))
        return FALSE;
    char *text = allocate(MAX_TABLE + 1);
    ULONG size = 0;
    BOOLEAN ok = text != NULL;
    while (ok && size < MAX_TABLE) {
        IO_STATUS_BLOCK io;
        const NTSTATUS status = ZwReadFile(file, NULL, NULL, NULL, &io, text + size, MAX_TABLE - size, NULL, NULL);
        if (status == STATUS_END_OF_FILE || (NT_SUCCESS(status) && io.Information == 0))
            break;
        if (!NT_SUCCESS(status))
            ok = FALSE;
        size += (ULONG)io.Information;
    }
    ZwClose(file);
    ok = ok && size < MAX_TABLE && parseTable(text, size);
    // The table's words are copied into the nodes; the text is not kept.
    if (text)
        ExFreePool(text);
    return ok;
}

// ---------------------------------------------------------------- devices

static PDRIVER_OBJECT driverObject;

static NTSTATUS makeDevice(const char *linkText, Node *node, int index, PDEVICE_OBJECT *made)
{
    WCHAR deviceName[32], linkName[MAX_NAME + 16];
    UNICODE_STRING device, link;
    Text t = {0};
    put(&t, "\\Device\\HcdSim");
    putDec(&t, (ULONG)index);
    for (ULONG k = 0; k <= t.length; ++k)
        deviceName[k] = k < t.length ? (WCHAR)t.bytes[k] : 0;
    RtlInitUnicodeString(&device, deviceName);

    static const WCHAR prefix[] = L"\\DosDevices\\";
    const int prefixLength = sizeof prefix / sizeof *prefix - 1;
    RtlCopyMemory(linkName, prefix, sizeof prefix);
    const int n = utf16(linkText, linkName + prefixLength, MAX_NAME);
    if (n < 0)
        return STATUS_OBJECT_NAME_INVALID;
    linkName[prefixLength + n] = 0;
    RtlInitUnicodeString(&link, linkName);

    NTSTATUS status = IoCreateDevice(driverObject, sizeof(Node *), &device, FILE_DEVICE_UNKNOWN, 0, FALSE, made);
    if (!NT_SUCCESS(status))
        return status;
    *(Node **)(*made)->DeviceExtension = node;
    status = IoCreateSymbolicLink(&link, &device);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(*made);
        *made = NULL;
    }
    return status;
}

// ---------------------------------------------------------------- requests

static BOOLEAN fails(const Node *node, int request, ULONG port, BOOLEAN full)
{
    for (const Failure *f = node->failures; f; f = f->next)
        if (f->request == request && (!f->port || f->port == port) && (!f->fullOnly || full))
            return TRUE;
    return FALSE;
}

static void putLe32(UCHAR *at, ULONG v)
{
    at[0] = (UCHAR)v;
    at[1] = (UCHAR)(v >> 8);
    at[2] = (UCHAR)(v >> 16);
    at[3] = (UCHAR)(v >> 24);
}

static ULONG le32(const UCHAR *at)
{
    return (ULONG)at[0] | (ULONG)at[1] << 8 | (ULONG)at[2] << 16 | (ULONG)at[3] << 24;
}

static USHORT le16(const UCHAR *at)
{
    return (USHORT)(at[0] | at[1] << 8);
}

// A name record: a header (ActualLength at actualAt), then the UTF-16 name
// and its terminating zero, as much as the buffer holds. Windows reports
// the full length and succeeds, so that a caller can size its second read.
static NTSTATUS nameRecord(const char *name, UCHAR *buffer, ULONG out, ULONG header, ULONG actualAt,
                           ULONG *information)
{
    WCHAR units[MAX_NAME];
    const int n = utf16(name, units, MAX_NAME - 1);
    if (n < 0)
        return STATUS_UNSUCCESSFUL;
    units[n] = 0;
    const ULONG actual = header + 2 * ((ULONG)n + 1);
    putLe32(buffer + actualAt, actual);
    for (ULONG at = header; at + 1 < out && at < actual; at += 2) {
        const WCHAR unit = units[(at - header) / 2];
        buffer[at] = (UCHAR)(unit & 0xFF);
        buffer[at + 1] = (UCHAR)(unit >> 8);
    }
    *information = actual < out ? actual : out;
    return STATUS_SUCCESS;
}

static NTSTATUS connectionInformation(const Node *hub, ULONG index, UCHAR *buffer, ULONG out, ULONG *information)
{
    const Port *p = &hub->ports[index - 1];
    const ULONG connected = p->present ? p->state : StateNone;
    RtlZeroMemory(buffer + 4, out - 4);
    const ULONG pipes = connected == StateConnected ? p->pipes : 0;
    if (connected == StateConnected) {
        UCHAR *d = buffer + 4; // the device descriptor
        d[0] = 18;
        d[1] = 1;
        d[2] = 0x00;
        d[3] = 0x02;
        d[4] = p->isHub ? 9 : 0;
        d[7] = 64;
        d[8] = 0x09;
        d[9] = 0x12;
        d[10] = (UCHAR)index;
        d[11] = p->isHub ? 0x00 : 0x75;
        d[17] = 1;
        buffer[22] = 1; // configuration value
        buffer[25] = (UCHAR)(index + 1); // address
    }
    buffer[24] = p->isHub ? 1 : 0;
    putLe32(buffer + 27, pipes);
    putLe32(buffer + 31, connected);
    const ULONG room = (out - CONNECTION_INFORMATION_FIXED) / PIPE_INFO_SIZE;
    const ULONG written = pipes < room ? pipes : room;
    for (ULONG k = 0; k < written; ++k) {
        UCHAR *e = buffer + CONNECTION_INFORMATION_FIXED + PIPE_INFO_SIZE * k;
        e[0] = 7;
        e[1] = 5;
        e[2] = (UCHAR)(0x81 + k);
        e[3] = 3;
        e[4] = 8;
        e[6] = 8;
    }
    *information = CONNECTION_INFORMATION_FIXED + PIPE_INFO_SIZE * written;
    // Room for fewer pipes than the device has: what fits, and overflow.
    return written < pipes ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

static const char *statusName(NTSTATUS status)
{
    switch (status) {
    case STATUS_SUCCESS: return "ok";
    case STATUS_BUFFER_OVERFLOW: return "overflow";
    case STATUS_BUFFER_TOO_SMALL: return "too-small";
    case STATUS_INVALID_PARAMETER: return "invalid-parameter";
    case STATUS_INVALID_DEVICE_REQUEST: return "invalid-request";
    case STATUS_DEVICE_NOT_CONNECTED: return "not-connected";
    case STATUS_UNSUCCESSFUL: return "failed";
    default: return "error";
    }
}

static NTSTATUS deviceControl(Node *node, PIO_STACK_LOCATION stack, UCHAR *buffer, ULONG *information, Text *t)
{
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    int request = -1;
    if (code == IOCTL_ROOT_HUB_NAME_OR_NODE_INFORMATION)
        request = node->isController ? ReqRootHubName : ReqNodeInformation;
    else if (!node->isController && code == IOCTL_CONNECTION_INFORMATION)
        request = ReqConnectionInformation;
    else if (!node->isController && code == IOCTL_DESCRIPTOR_FROM_CONNECTION)
        request = ReqDescriptor;
    else if (!node->isController && code == IOCTL_CONNECTION_NAME)
        request = ReqConnectionName;

    if (request < 0) {
        put(t, "ioctl-");
        putHex(t, code, 8);
    } else {
        put(t, requestNames[request]);
    }

    // Records that start with a connection index carry it in; a buffer that
    // cannot hold the whole fixed record is too small.
    ULONG port = 0;
    const BOOLEAN indexed = request == ReqConnectionInformation || request == ReqDescriptor
                            || request == ReqConnectionName;
    if (indexed && in >= 4 && buffer) {
        port = le32(buffer);
        put(t, " port=");
        putDec(t, port);
    }
    if (request == ReqDescriptor && in >= DESCRIPTOR_REQUEST_HEADER && buffer) {
        put(t, " setup=");
        for (int k = 4; k < 6; ++k)
            putHex(t, buffer[k], 2);
        put(t, ",");
        putHex(t, le16(buffer + 6), 4);
        put(t, ",");
        putHex(t, le16(buffer + 8), 4);
        put(t, ",");
        putDec(t, le16(buffer + 10));
    }
    put(t, " in=");
    putDec(t, in);
    put(t, " out=");
    putDec(t, out);

    if (request < 0)
        return STATUS_INVALID_DEVICE_REQUEST;

    switch (request) {
    case ReqRootHubName:
        if (out < ROOT_HUB_NAME_MIN || !buffer)
            return STATUS_BUFFER_TOO_SMALL;
        if (fails(node, request, 0, out > ROOT_HUB_NAME_MIN))
            return STATUS_UNSUCCESSFUL;
        return nameRecord(node->name, buffer, out, ROOT_HUB_NAME_HEADER, 0, information);

    case ReqNodeInformation:
        if (out < NODE_INFORMATION_SIZE || !buffer)
            return STATUS_BUFFER_TOO_SMALL;
        if (fails(node, request, 0, FALSE))
            return STATUS_UNSUCCESSFUL;
        RtlZeroMemory(buffer, NODE_INFORMATION_SIZE);
        // NodeType 0 (a hub), then the hub descriptor.
        buffer[4] = 9;
        buffer[5] = 0x29;
        buffer[6] = (UCHAR)node->portCount;
        buffer[9] = 50;
        *information = NODE_INFORMATION_SIZE;
        return STATUS_SUCCESS;

    case ReqConnectionInformation:
        if (in < CONNECTION_INFORMATION_FIXED || out < CONNECTION_INFORMATION_FIXED)
            return STATUS_BUFFER_TOO_SMALL;
        if (port == 0 || port > node->portCount)
            return STATUS_INVALID_PARAMETER;
        if (fails(node, request, port, FALSE))
            return STATUS_UNSUCCESSFUL;
        return connectionInformation(node, port, buffer, out, information);

    case ReqDescriptor: {
        if (in < DESCRIPTOR_REQUEST_HEADER || out < DESCRIPTOR_REQUEST_HEADER)
            return STATUS_BUFFER_TOO_SMALL;
        if (port == 0 || port > node->portCount)
            return STATUS_INVALID_PARAMETER;
        const Port *p = &node->ports[port - 1];
        if (!p->present || p->state != StateConnected)
            return STATUS_DEVICE_NOT_CONNECTED;
        if (fails(node, request, port, FALSE))
            return STATUS_UNSUCCESSFUL;
        // The hub sends a standard GET_DESCRIPTOR with the record's value,
        // index and length, capped to the room after the header.
        const USHORT value = le16(buffer + 6), language = le16(buffer + 8);
        ULONG wanted = le16(buffer + 10);
        if (wanted > out - DESCRIPTOR_REQUEST_HEADER)
            wanted = out - DESCRIPTOR_REQUEST_HEADER;
        // The device knows one string: index 0xAC in language 0x6068. A hub
        // knows none; anything else stalls.
        if (p->isHub || p->stalls || value != 0x03AC || language != 0x6068)
            return STATUS_UNSUCCESSFUL;
        const ULONG n = p->answerLength < wanted ? p->answerLength : wanted;
        RtlCopyMemory(buffer + DESCRIPTOR_REQUEST_HEADER, p->answer, n);
        *information = DESCRIPTOR_REQUEST_HEADER + n;
        return STATUS_SUCCESS;
    }

    case ReqConnectionName: {
        if (in < CONNECTION_NAME_MIN || out < CONNECTION_NAME_MIN)
            return STATUS_BUFFER_TOO_SMALL;
        if (port == 0 || port > node->portCount)
            return STATUS_INVALID_PARAMETER;
        if (fails(node, request, port, out > CONNECTION_NAME_MIN))
            return STATUS_UNSUCCESSFUL;
        const Port *p = &node->ports[port - 1];
        // No hub there, or one without a name: an empty name.
        return nameRecord(p->isHub ? p->hubName : "", buffer, out, CONNECTION_NAME_HEADER, 4, information);
    }
    }
    return STATUS_INVALID_DEVICE_REQUEST;
}

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static void putHandle(Text *t, const Node *node, PFILE_OBJECT file)
{
    put(t, node->label);
    put(t, " #");
    putDec(t, file ? (ULONG)(ULONG_PTR)file->FsContext : 0);
}

static NTSTATUS dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    Node *node = *(Node **)device->DeviceExtension;
    Text t = {0};

    if (!node) {
        // The test program's own device: marks in the log, no entry of its own.
        if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL
            && stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_MARK) {
            const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
            put(&t, "mark ");
            putn(&t, irp->AssociatedIrp.SystemBuffer, in < 200 ? in : 200);
            logLine(&t);
            return complete(irp, STATUS_SUCCESS, 0);
        }
        return complete(irp, stack->MajorFunction == IRP_MJ_DEVICE_CONTROL ? STATUS_INVALID_DEVICE_REQUEST
                                                                           : STATUS_SUCCESS, 0);
    }

    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        if (stack->FileObject)
            stack->FileObject->FsContext = (PVOID)(ULONG_PTR)++nextHandleId;
        put(&t, "open ");
        putHandle(&t, node, stack->FileObject);
        logLine(&t);
        return complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP:
        put(&t, "cleanup ");
        putHandle(&t, node, stack->FileObject);
        logLine(&t);
        return complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLOSE:
        put(&t, "close ");
        putHandle(&t, node, stack->FileObject);
        logLine(&t);
        return complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL: {
        ULONG information = 0;
        putHandle(&t, node, stack->FileObject);
        put(&t, " ");
        const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
        NTSTATUS status = deviceControl(node, stack, irp->AssociatedIrp.SystemBuffer, &information, &t);
        if (information > out)
            information = out;
        if (NT_ERROR(status))
            information = 0;
        put(&t, " -> ");
        put(&t, statusName(status));
        put(&t, " ");
        putDec(&t, information);
        logLine(&t);
        return complete(irp, status, information);
    }
    default:
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

// The link \DosDevices\NAME of a device, as made by makeDevice.
static void deleteDevice(const char *linkText, PDEVICE_OBJECT device)
{
    static const WCHAR prefix[] = L"\\DosDevices\\";
    const int prefixLength = sizeof prefix / sizeof *prefix - 1;
    WCHAR linkName[MAX_NAME + 16];
    UNICODE_STRING link;
    RtlCopyMemory(linkName, prefix, sizeof prefix);
    const int n = utf16(linkText, linkName + prefixLength, MAX_NAME);
    if (n >= 0) {
        linkName[prefixLength + n] = 0;
        RtlInitUnicodeString(&link, linkName);
        IoDeleteSymbolicLink(&link);
    }
    IoDeleteDevice(device);
}

// "sc stop": everything made at start goes, so that a start reads the table
// afresh.
static void unload(PDRIVER_OBJECT driver)
{
    (void)driver;
    if (controlDevice)
        deleteDevice("HCDSIM", controlDevice);
    while (nodes) {
        Node *n = nodes;
        nodes = n->next;
        if (n->device)
            deleteDevice(n->isController ? n->label : n->name, n->device);
        while (n->failures) {
            Failure *f = n->failures;
            n->failures = f->next;
            ExFreePool(f);
        }
        if (n->ports)
            ExFreePool(n->ports);
        ExFreePool(n);
    }
    if (logFile)
        ZwClose(logFile);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    driverObject = driver;
    WCHAR *logPath = serviceValue(registryPath, L"Log");
    WCHAR *tablePath = serviceValue(registryPath, L"Table");
    if (logPath)
        openFile(logPath, FILE_APPEND_DATA, FILE_OVERWRITE_IF, &logFile);
    if (!tablePath || !readTable(tablePath)) {
        Text t = {0};
        put(&t, "no table");
        logLine(&t);
        return STATUS_UNSUCCESSFUL;
    }

    for (int k = 0; k <= IRP_MJ_MAXIMUM_FUNCTION; ++k)
        driver->MajorFunction[k] = dispatch;
    driver->DriverUnload = unload;

    int index = 0;
    for (Node *n = nodes; n; n = n->next) {
        const NTSTATUS status = makeDevice(n->isController ? n->label : n->name, n, index++, &n->device);
        if (!NT_SUCCESS(status)) {
            Text t = {0};
            put(&t, "device not made: ");
            put(&t, n->label);
            logLine(&t);
            return status;
        }
    }
    // Last: once \\.\HCDSIM opens, every device of the table is there.
    if (!NT_SUCCESS(makeDevice("HCDSIM", NULL, index, &controlDevice)))
        return STATUS_UNSUCCESSFUL;
    Text t = {0};
    put(&t, "ready");
    logLine(&t);
    return STATUS_SUCCESS;
}
