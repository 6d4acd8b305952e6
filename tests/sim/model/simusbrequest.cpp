// SPDX-License-Identifier: MIT
#include "simusbrequest.h"

#include <linux/usb/ch9.h>

// True only for a control GET_DESCRIPTOR of that string in that language: requestType must be
// exactly USB_DIR_IN, and wValue holds USB_DT_STRING over the index, e.g. index 2 gives 0x0302.
bool SimUsbRequest::isStringRequest(quint8 stringIndex, quint16 language) const
{
    return kind == Control && requestType == USB_DIR_IN && request == USB_REQ_GET_DESCRIPTOR
        && value == (USB_DT_STRING << 8 | stringIndex) && index == language;
}
