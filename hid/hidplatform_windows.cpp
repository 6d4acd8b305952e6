// SPDX-License-Identifier: MIT
// The HID layer's platform on Windows: hidapi's Windows backend, and the
// system's HID library for what hidapi does not tell.
#include "hidlayer.h"
#include "hidplatform.h"

#include <windows.h>

#include <dbt.h>
// hidsdi.h brings hidpi.h after the usage types it needs.
#include <hidsdi.h>

#include <vector>

namespace {

// hid.dll, loaded on first use and kept for the life of the process, as
// hidapi keeps it.
struct HidLibrary
{
    using GetHidGuid = void(NTAPI *)(LPGUID);
    using GetPreparsedData = BOOLEAN(NTAPI *)(HANDLE, PHIDP_PREPARSED_DATA *);
    using FreePreparsedData = BOOLEAN(NTAPI *)(PHIDP_PREPARSED_DATA);
    using GetCaps = NTSTATUS(NTAPI *)(PHIDP_PREPARSED_DATA, PHIDP_CAPS);
    using GetButtonCaps = NTSTATUS(NTAPI *)(HIDP_REPORT_TYPE, PHIDP_BUTTON_CAPS, PUSHORT, PHIDP_PREPARSED_DATA);
    using GetValueCaps = NTSTATUS(NTAPI *)(HIDP_REPORT_TYPE, PHIDP_VALUE_CAPS, PUSHORT, PHIDP_PREPARSED_DATA);

    GetHidGuid getHidGuid = nullptr;
    GetPreparsedData getPreparsedData = nullptr;
    FreePreparsedData freePreparsedData = nullptr;
    GetCaps getCaps = nullptr;
    GetButtonCaps getButtonCaps = nullptr;
    GetValueCaps getValueCaps = nullptr;

    bool loaded() const
    {
        return getHidGuid && getPreparsedData && freePreparsedData && getCaps && getButtonCaps && getValueCaps;
    }
};

template <typename Function>
void resolve(HMODULE module, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

const HidLibrary &hidLibrary()
{
    static const HidLibrary library = [] {
        HidLibrary l;
        if (HMODULE module = LoadLibraryW(L"hid.dll")) {
            resolve(module, "HidD_GetHidGuid", l.getHidGuid);
            resolve(module, "HidD_GetPreparsedData", l.getPreparsedData);
            resolve(module, "HidD_FreePreparsedData", l.freePreparsedData);
            resolve(module, "HidP_GetCaps", l.getCaps);
            resolve(module, "HidP_GetButtonCaps", l.getButtonCaps);
            resolve(module, "HidP_GetValueCaps", l.getValueCaps);
        }
        return l;
    }();
    return library;
}

// Whether any button or value of the report type carries a report id.
bool typeHasReportId(const HidLibrary &hid, PHIDP_PREPARSED_DATA data, HIDP_REPORT_TYPE type,
                     USHORT buttons, USHORT values)
{
    if (buttons) {
        std::vector<HIDP_BUTTON_CAPS> caps(buttons);
        USHORT count = buttons;
        if (hid.getButtonCaps(type, caps.data(), &count, data) == HIDP_STATUS_SUCCESS) {
            for (USHORT k = 0; k < count && k < buttons; ++k)
                if (caps[k].ReportID != 0)
                    return true;
        }
    }
    if (values) {
        std::vector<HIDP_VALUE_CAPS> caps(values);
        USHORT count = values;
        if (hid.getValueCaps(type, caps.data(), &count, data) == HIDP_STATUS_SUCCESS) {
            for (USHORT k = 0; k < count && k < values; ++k)
                if (caps[k].ReportID != 0)
                    return true;
        }
    }
    return false;
}

} // namespace

// Windows gives no report descriptor, but its parsed form names the
// report id of every button and value.
int numbersItsReports(hid_device *device)
{
    const HidLibrary &hid = hidLibrary();
    hid_device_info *info = hid_get_device_info(device);
    if (!hid.loaded() || !info || !info->path)
        return -1;
    // No access asked: the parsed descriptor needs none, and the device
    // stays open for reading and writing through hidapi's own handle.
    HANDLE handle = CreateFileA(info->path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    int result = -1;
    PHIDP_PREPARSED_DATA data = nullptr;
    if (hid.getPreparsedData(handle, &data)) {
        HIDP_CAPS caps;
        if (hid.getCaps(data, &caps) == HIDP_STATUS_SUCCESS) {
            const bool numbered =
                typeHasReportId(hid, data, HidP_Input, caps.NumberInputButtonCaps, caps.NumberInputValueCaps)
                || typeHasReportId(hid, data, HidP_Output, caps.NumberOutputButtonCaps, caps.NumberOutputValueCaps)
                || typeHasReportId(hid, data, HidP_Feature, caps.NumberFeatureButtonCaps,
                                   caps.NumberFeatureValueCaps);
            result = numbered ? 1 : 0;
        }
        hid.freePreparsedData(data);
    }
    CloseHandle(handle);
    return result;
}

// The notice filter Windows expects: 32 bytes, device interfaces of the
// HID class.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "device-interface filter record");

extern "C" int hid_init_hotplug(void)
{
    const HidLibrary &hid = hidLibrary();
    if (!hid.getHidGuid)
        return 0;
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    hid.getHidGuid(&filter.dbcc_classguid);
    // Registered for good; the handle is not kept.
    RegisterDeviceNotificationW(GetActiveWindow(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return 0;
}
