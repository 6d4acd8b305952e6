// SPDX-License-Identifier: MIT
#ifndef SIMVHCI_H
#define SIMVHCI_H

// The kernel's vhci-hcd as sysfs shows it. Its controllers (vhci_hcd.0,
// vhci_hcd.1, ...) each bring a high-speed and a super-speed root hub,
// that is two buses; only vhci_hcd.0 has the attach file, and ports are
// numbered across all controllers: each controller's share of nports, its
// high-speed ports first. Here a "bus" is a controller's high-speed bus
// (0: vhci_hcd.0's), a port is 1-based on that bus.

#include <QString>

class SimVhci
{
public:
    // Reads the layout; isPresent() is false without vhci-hcd.
    SimVhci();

    bool isPresent() const { return controllers > 0 && portsPerController > 0; }
    QString problem() const { return why; }
    int busCount() const { return controllers; }
    int portsPerBus() const { return portsPerController / 2; }

    // The kernel's number of a high-speed bus (usbN), 0 when unknown.
    int busNumber(int bus) const;
    // The port number in the attach file.
    int attachPort(int bus, int port) const;
    // The device's name once enumerated: "3-1".
    QString deviceName(int bus, int port) const;
    // Its sysfs path (/sys/bus/usb/devices/NAME), empty while absent.
    QString devicePath(int bus, int port) const;

    // Plugs the socket fd in as a device of the given speed (1 low, 2 full,
    // 3 high). The kernel takes its own reference to the socket. False with
    // errno set when the port is busy or the write fails.
    bool attach(int bus, int port, int fd, unsigned int devid, int speed, QString *error) const;
    // Whether a device sits on the port (vhci's status table).
    bool isAttached(int bus, int port) const;

    static int speedOf(int mbps);

private:
    int controllers = 0;
    int portsPerController = 0;
    QString why;
};

#endif // SIMVHCI_H
