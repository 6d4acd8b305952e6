// SPDX-License-Identifier: MIT
#ifndef CONTROLLERTRANSFER_H
#define CONTROLLERTRANSFER_H

#include <QObject>
#include <hidapi.h>

struct libusb_device_handle;

// The program's view of the controller: whether it is attached and under
// which identity, its firmware version, and its model string over USB.
// Nothing stays open between calls.
class ControllerTransfer : public QObject
{
    Q_OBJECT

public:
    explicit ControllerTransfer(QObject *parent = nullptr);

    // The status poll: true when any identity opens. Updates the detection
    // state (detectionstate.h).
    bool pollController();
    // The last poll opened nothing, and the system refused this user a
    // controller node that is there.
    bool accessRefused() const { return refused; }
    // True when any identity opens; touches no state.
    bool findController();

    // Initialises libusb and opens the controller into usbHandle: the
    // library's error code if initialisation fails, -1 if nothing opens,
    // positive otherwise.
    int openUsbDevice();
    // Reads string descriptor 2 and sets identityConfirmed when it names
    // the model.
    void probeIdentity();

    libusb_device_handle *usbHandle;
    hid_device *pollHandle;
    hid_device *presenceHandle;
    bool identityConfirmed;

private:
    void readVersion();

    bool refused = false;
};

#endif // CONTROLLERTRANSFER_H
