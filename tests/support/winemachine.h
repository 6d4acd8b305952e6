// SPDX-License-Identifier: MIT
#ifndef WINEMACHINE_H
#define WINEMACHINE_H

// The simulated computer of the fast tier (SimMachine: the controller on
// bus 1, a keyboard on bus 2) beneath a Wine prefix, for Windows programs
// that use both of the controller's ways in:
//   - HID: Wine's winebus.sys reads the simulated hidraw nodes, so the
//     prefix's first program must start from a process running under
//     umockdev-wrapper (see WineSession);
//   - the hub walk: the simulated host-controller driver (hcdsim.sys)
//     answers it from a table that has the same buses, ports and devices,
//     \\.\HCD0 for bus 1 and \\.\HCD1 for bus 2.
//
// Wine's USB stack cannot reach the simulated USB devices, so the string
// requests the walk sends through the driver are handed on to them: the
// driver logs every request as it answers it; the machine reads the log
// every few milliseconds and passes each descriptor request to whatever
// device is on that port now, as the GET_DESCRIPTOR control transfer a hub
// driver makes of it. The device's model does what it does with such a
// request, so the controller in normal mode leaves for its bootloader
// exactly when the walk's request for its port comes, as on a real bus.
//
// The driver reads its table once, when Wine starts, and answers with it;
// the devices' own answers are not carried back (the program does nothing
// with them beyond counting).

#include "hcdsimsession.h"
#include "simmachine.h"
#include "simusbrequest.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class WineMachine
{
public:
    using Identity = SimController::Identity;

    explicit WineMachine(quint8 installedVersion);
    ~WineMachine();
    WineMachine(const WineMachine &) = delete;
    WineMachine &operator=(const WineMachine &) = delete;

    // The prefix, with the driver over the table of the devices plugged in
    // now (plug them in first). Relaying starts here.
    bool create();
    QString lastError() const { return error; }
    WineSession &wine() { return hcd.session(); }

    // The table the driver was given.
    QString hubTable() const;
    // The driver's log, one entry a line.
    QStringList hubLog() const { return hcd.log(); }
    // The walk's descriptor requests as the devices received them, with
    // the device's node in each.
    QVector<SimUsbRequest> relayed() const { return handedOn; }
    // Descriptor requests the driver logged for a port holding nothing.
    QStringList unrelayed() const { return lost; }

    SimMachine sim;

private:
    void relay();
    SimUsbDevice *deviceAt(int bus, int port);

    HcdSimSession hcd;
    QTimer logReader;
    qint64 bytesRead = 0;
    QVector<SimUsbRequest> handedOn;
    QStringList lost;
    QString error;
};

#endif // WINEMACHINE_H
