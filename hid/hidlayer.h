// SPDX-License-Identifier: MIT
#ifndef HIDLAYER_H
#define HIDLAYER_H

// The program's own HID report operations, beside hidapi's open and close.
// Buffers carry the report id in byte 0 and the data from byte 1; every
// length includes the id byte. Results are 1 on success and 0 on failure.

#include <hidapi.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Tells GCC that buffer holds length bytes: it warns about a caller whose
// buffer is shorter, and fortified builds check the copy into it at run time.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 10
#define HID_BUFFER(mode) __attribute__((access(mode, 2, 3)))
#else
#define HID_BUFFER(mode)
#endif

HID_BUFFER(read_only) int hid_writeFieature(hid_device *device, unsigned char *buffer, uint32_t length);
HID_BUFFER(read_write) int hid_readFeature(hid_device *device, unsigned char *buffer, uint32_t length);
HID_BUFFER(write_only) int hid_ReadFile(hid_device *device, unsigned char *buffer, uint32_t length, uint32_t *count);
HID_BUFFER(read_only) int hid_WriteFile(hid_device *device, unsigned char *buffer, uint32_t length, uint32_t *count);
int hid_init_hotplug(void);

#ifdef __cplusplus
}
#endif

#endif // HIDLAYER_H
