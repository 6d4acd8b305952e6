// SPDX-License-Identifier: MIT
#ifndef SIMUSBIPDEVICE_H
#define SIMUSBIPDEVICE_H

// A simulated USB device on a port of the kernel's vhci-hcd: one end of a
// socket pair goes to the kernel through the attach file, and a thread of
// ours speaks USB/IP on the other end for the device's model (SimUsbModel,
// and its HID model's input reports on the interrupt-IN endpoint). Closing
// the socket unplugs the device.
//
// Control transfers go to the model as they arrive; one the model leaves
// pending is never answered (the kernel gives up and unlinks it). The
// interrupt-IN endpoint is answered at its interval, with the next input
// report waiting or else the model's steady report; without either the
// request waits, as a device that has nothing to say. A feature exchange
// the HID model vanishes with fails as on a pulled cable (-EPROTO), and the
// socket closes.

#include "simusbmodel.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class SimVhci;

class SimUsbipDevice
{
public:
    // The model must outlive this. name: how its requests are recorded.
    explicit SimUsbipDevice(SimUsbModel &model);
    ~SimUsbipDevice();
    SimUsbipDevice(const SimUsbipDevice &) = delete;
    SimUsbipDevice &operator=(const SimUsbipDevice &) = delete;

    SimUsbModel &model() const { return usb; }

    // One input report sent on the interrupt-IN endpoint: when the host's
    // request for it arrived and when it went (monotonic clock, ns).
    struct Delivery
    {
        qint64 askedNs;
        qint64 sentNs;
    };
    QVector<Delivery> inputDeliveries() const;

    // Plugs into a vhci port; the kernel starts enumerating at once.
    // Retries for a while when the port is still being freed.
    bool plugIn(const SimVhci &vhci, int bus, int port, QString *error);
    // The device leaves the bus: the socket closes. Safe to call again.
    void unplug();
    // Plugged in and not gone by itself.
    bool isPlugged() const;
    QString name() const;

private:
    struct Session;

    void serve(std::shared_ptr<Session> session);

    SimUsbModel &usb;
    mutable std::mutex mutex;
    std::shared_ptr<Session> current;
    std::thread worker;
    QString deviceName;
    QVector<Delivery> deliveries;
};

#endif // SIMUSBIPDEVICE_H
