// SPDX-License-Identifier: MIT
#include "win32hostbackend.h"
#include "hubrecords.h"
#include "hubwalk.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// One kernel handle, closed when it goes.
class OwnedHandle
{
public:
    explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE)
        : handle(handle)
    {
    }
    ~OwnedHandle()
    {
        if (valid())
            CloseHandle(handle);
    }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;

    bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE get() const { return handle; }

private:
    HANDLE handle;
};

std::unique_ptr<OwnedHandle> openDevice(const std::string &path)
{
    auto handle = std::make_unique<OwnedHandle>(
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle->valid())
        return nullptr;
    return handle;
}

// One synchronous I/O control, the same buffer in and out. The byte count
// Windows returned, or nothing on failure.
std::optional<DWORD> control(HANDLE device, std::uint32_t code, void *buffer, DWORD inSize, DWORD outSize)
{
    DWORD returned = 0;
    if (!DeviceIoControl(device, code, inSize ? buffer : nullptr, inSize, buffer, outSize, &returned, nullptr))
        return std::nullopt;
    return returned;
}

// A UTF-16 name in the system's ANSI code page; nothing when it cannot be
// converted.
std::optional<std::string> toAnsi(const std::u16string &name)
{
    if (name.empty())
        return std::nullopt;
    const auto *wide = reinterpret_cast<const wchar_t *>(name.c_str());
    const int units = static_cast<int>(name.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::nullopt;
    std::string ansi(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, wide, units, ansi.data(), needed, nullptr, nullptr) != needed)
        return std::nullopt;
    return ansi;
}

// A name read in two steps: a short record learns the whole record's
// length, then a record of that length carries the name. The connection
// name's records carry the port in and out; the root hub name's take no
// input. Nothing on any failure, or when the length leaves no room for a
// name beyond minimum bytes.
template <typename LengthOf, typename NameOf>
std::optional<std::string> readName(HANDLE device, std::uint32_t code, std::size_t probeSize,
                                    std::optional<int> port, std::size_t minimum, LengthOf lengthOf,
                                    NameOf nameOf)
{
    const auto ask = [&](std::vector<unsigned char> &record) {
        const DWORD size = static_cast<DWORD>(record.size());
        if (port)
            HubRecords::writeU32(record.data(), HubRecords::ConnectionIndexOffset, static_cast<std::uint32_t>(*port));
        return control(device, code, record.data(), port ? size : 0, size).has_value();
    };
    std::vector<unsigned char> probe(probeSize, 0);
    if (!ask(probe))
        return std::nullopt;
    const std::uint32_t length = lengthOf(probe.data(), probe.size());
    if (length <= minimum)
        return std::nullopt;
    std::vector<unsigned char> record;
    try {
        record.assign(length, 0);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    if (!ask(record))
        return std::nullopt;
    return toAnsi(nameOf(record.data(), record.size()));
}

std::optional<std::string> rootHubName(HANDLE controller)
{
    return readName(controller, HubRecords::GetRootHubName, HubRecords::RootHubNameProbeSize, std::nullopt,
                    HubRecords::RootHubNameOffset, HubRecords::rootHubNameLength, HubRecords::rootHubName);
}

std::optional<std::string> portHubName(HANDLE hub, int port)
{
    return readName(hub, HubRecords::GetNodeConnectionName, HubRecords::ConnectionNameProbeSize, port,
                    HubRecords::ConnectionNameProbeSize, HubRecords::connectionNameLength,
                    HubRecords::connectionName);
}

class Win32Hub : public UsbHubNode
{
public:
    // controller: the host controller's handle, held for a root hub only.
    Win32Hub(std::unique_ptr<OwnedHandle> hub, std::unique_ptr<OwnedHandle> controller = nullptr)
        : controller(std::move(controller))
        , hub(std::move(hub))
    {
    }

    int portCount() override
    {
        unsigned char record[HubRecords::NodeInformationSize] = {};
        const std::optional<DWORD> got =
            control(hub->get(), HubRecords::GetNodeInformation, record, sizeof record, sizeof record);
        if (!got)
            return -1;
        return HubRecords::portCount(record, *got).value_or(-1);
    }

    bool connection(int port, UsbPortConnection &connection) override
    {
        // On the stack: a record that cannot be had does not exist.
        unsigned char record[HubRecords::ConnectionInformationSize] = {};
        HubRecords::writeU32(record, HubRecords::ConnectionIndexOffset, static_cast<std::uint32_t>(port));
        const std::optional<DWORD> got =
            control(hub->get(), HubRecords::GetNodeConnectionInformation, record, sizeof record, sizeof record);
        if (!got)
            return false;
        const std::optional<UsbPortConnection> read = HubRecords::portConnection(record, *got);
        if (!read)
            return false;
        connection = *read;
        return true;
    }

    std::unique_ptr<UsbHubNode> openPortHub(int port) override
    {
        const std::optional<std::string> name = portHubName(hub->get(), port);
        if (!name)
            return nullptr;
        std::unique_ptr<OwnedHandle> below = openDevice(HubRecords::devicePath(*name));
        if (!below)
            return nullptr;
        return std::make_unique<Win32Hub>(std::move(below));
    }

    int controlTransfer(int port, const Usb::ControlRequest &request, unsigned char *data,
                        std::size_t size) override
    {
        unsigned char record[HubRecords::DescriptorRequestSize];
        HubRecords::packDescriptorRequest(record, static_cast<std::uint32_t>(port), request);
        const std::optional<DWORD> got = control(hub->get(), HubRecords::GetDescriptorFromNodeConnection,
                                                 record, sizeof record, sizeof record);
        if (!got)
            return -1;
        return HubRecords::descriptorAnswer(record, *got, data, size);
    }

private:
    // Declared first so it is closed last, after its root hub.
    std::unique_ptr<OwnedHandle> controller;
    std::unique_ptr<OwnedHandle> hub;
};

} // namespace

std::vector<int> Win32HostBackend::hostControllers()
{
    std::vector<int> numbers;
    for (int n = 0; n < HubRecords::HostControllerCount; ++n)
        numbers.push_back(n);
    return numbers;
}

std::unique_ptr<UsbHubNode> Win32HostBackend::openRootHub(int controller)
{
    std::unique_ptr<OwnedHandle> host = openDevice(HubRecords::hostControllerPath(controller));
    if (!host)
        return nullptr;
    const std::optional<std::string> name = rootHubName(host->get());
    if (!name)
        return nullptr;
    std::unique_ptr<OwnedHandle> hub = openDevice(HubRecords::devicePath(*name));
    if (!hub)
        return nullptr;
    return std::make_unique<Win32Hub>(std::move(hub), std::move(host));
}

void walkHostControllers()
{
    Win32HostBackend host;
    walkHostControllers(host);
}
