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

int hid_writeFieature(hid_device *device, unsigned char *buffer, uint32_t length);
int hid_readFeature(hid_device *device, unsigned char *buffer, uint32_t length);
int hid_ReadFile(hid_device *device, unsigned char *buffer, uint32_t length, uint32_t *count);
int hid_WriteFile(hid_device *device, unsigned char *buffer, uint32_t length, uint32_t *count);
int hid_init_hotplug(void);

#ifdef __cplusplus
}
#endif

#endif // HIDLAYER_H
