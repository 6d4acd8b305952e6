// SPDX-License-Identifier: MIT
// Windows: a HID node's device interface belongs to a HID device node,
// whose parents lead to the USB device. Interfaces of a composite device
// (USB\VID_v&PID_p&MI_nn\...) and collections (HID\...&COLnn\...) each
// have nodes of their own, so the path alone cannot group them: the first
// parent that is a whole USB device (USB\VID_v&PID_p\...) names it.
#include "hidusbdevice.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cwctype>
#include <vector>

namespace {

// Parents between a HID node and its USB device: the interface, at most
// a hub's worth more as slack.
constexpr int MaxDepth = 8;

std::wstring fromUtf8(const char *text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(std::size_t(length - 1));
    return wide;
}

std::string toUtf8(const std::wstring &text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(std::size_t(length - 1));
    return narrow;
}

bool isWholeUsbDevice(std::wstring id)
{
    for (wchar_t &c : id)
        c = wchar_t(std::towupper(c));
    return id.rfind(L"USB\\", 0) == 0 && id.find(L"&MI_") == std::wstring::npos;
}

// The device node behind a device interface path, or 0.
DEVINST nodeOf(const std::wstring &path)
{
    const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    DEVINST node = 0;
    SP_DEVICE_INTERFACE_DATA deviceInterface{};
    deviceInterface.cbSize = sizeof deviceInterface;
    if (SetupDiOpenDeviceInterfaceW(set, path.c_str(), 0, &deviceInterface)) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, nullptr, 0, &size, nullptr);
        std::vector<unsigned char> buffer(size >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)
                                              ? size
                                              : sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        if (SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, detail, DWORD(buffer.size()), nullptr, &info))
            node = info.DevInst;
    }
    SetupDiDestroyDeviceInfoList(set);
    return node;
}

} // namespace

std::string hidUsbDevice(const char *hidPath)
{
    DEVINST node = nodeOf(fromUtf8(hidPath));
    for (int depth = 0; node != 0 && depth < MaxDepth; ++depth) {
        wchar_t id[MAX_DEVICE_ID_LEN] = {};
        if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
            return {};
        if (isWholeUsbDevice(id))
            return toUtf8(id);
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
            return {};
        node = parent;
    }
    return {};
}
