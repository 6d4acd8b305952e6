// SPDX-License-Identifier: MIT
// The HID layer's platform on Linux: hidapi's hidraw backend.
#include "hidlayer.h"
#include "hidplatform.h"
#include "reportdescriptor.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

// Asks the hidraw node behind the handle for its report descriptor.
int numbersItsReports(hid_device *device)
{
    hid_device_info *info = hid_get_device_info(device);
    if (!info || !info->path)
        return -1;
    const int fd = ::open(info->path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int size = 0;
    hidraw_report_descriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    int result = -1;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) >= 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        descriptor.size = static_cast<__u32>(size);
        if (::ioctl(fd, HIDIOCGRDESC, &descriptor) >= 0)
            result = usesNumberedReports(descriptor.value, static_cast<std::size_t>(size)) ? 1 : 0;
    }
    ::close(fd);
    return result;
}

extern "C" int hid_init_hotplug(void)
{
    // Nothing listens for device-change notices; the status poll finds
    // arrivals and removals once a second.
    return 0;
}
