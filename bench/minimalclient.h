// SPDX-License-Identifier: MIT
#ifndef MINIMALCLIENT_H
#define MINIMALCLIENT_H

#include <QByteArray>

// The yardstick for the program's update run: the same 770 feature-report
// exchanges with the same 265-byte reports, written straight against
// hidapi, with no window, no engine and no HID layer of ours in between.
// Opens the bootloader, writes and verifies the image, closes. False at
// the first exchange that fails.
bool runMinimalClient(const QByteArray &image);

#endif // MINIMALCLIENT_H
