// SPDX-License-Identifier: MIT
#ifndef SIMUSBDEVICE_H
#define SIMUSBDEVICE_H

// A simulated USB device as libusb reaches it through usbfs: a handler on
// the device's node (/dev/bus/usb/BBB/DDD) that answers the ioctls libusb
// sends. Control transfers go to the device's model (SimUsbModel: what it
// answers, stalls or never answers, and the log of every request); the
// node's own requests (capabilities, claiming) are recorded in the same log.
//
// The handler runs on umockdev's worker thread; everything here may be
// called from the test's thread at any time.

#include "simusblog.h"
#include "simusbmodel.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class SimTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

class SimUsbDevice
{
public:
    using Answer = SimUsbModel::Answer;

    // Attaches the handler to a usbfs node of the testbed
    // (SimTestbed::usbfsNode); the sysfs device and the node file are the
    // testbed's business. A device of its own, described by description.
    SimUsbDevice(SimTestbed &testbed, const QString &node, const SimUsbDescription &description,
                 std::shared_ptr<SimUsbLog> log = std::make_shared<SimUsbLog>());
    // The way to a model owned elsewhere, which must outlive this.
    SimUsbDevice(SimTestbed &testbed, const QString &node, SimUsbModel &model);
    ~SimUsbDevice();
    SimUsbDevice(const SimUsbDevice &) = delete;
    SimUsbDevice &operator=(const SimUsbDevice &) = delete;

    QString node() const { return devnode; }
    SimUsbModel &model() const { return usb; }
    std::shared_ptr<SimUsbLog> log() const { return usb.log(); }
    // This device's requests only.
    QVector<SimUsbRequest> requests() const;

    // What the model answers (see SimUsbModel).
    void setStringDescriptor(quint8 index, quint16 language, const QByteArray &descriptor)
    {
        usb.setStringDescriptor(index, language, descriptor);
    }
    void setString(quint8 index, quint16 language, const QString &text) { usb.setString(index, language, text); }
    void setAnswer(Answer answer) { usb.setAnswer(answer); }
    void setRequestHook(std::function<void(const SimUsbRequest &)> hook) { usb.setRequestHook(std::move(hook)); }
    static QByteArray stringDescriptor(const QString &text) { return SimUsbModel::stringDescriptor(text); }

    // The device leaves the bus. From now on every request on the node fails
    // with ENODEV, as usbfs answers for a disconnected device: a client that
    // still holds the node open learns it is gone instead of waiting on.
    void pullOut();

private:
    SimUsbDevice(SimTestbed &testbed, const QString &node, std::unique_ptr<SimUsbModel> own, SimUsbModel *model);

    static int onIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);
    bool handleIoctl(UMockdevIoctlClient *client);
    void submit(UMockdevIoctlClient *client);
    void reap(UMockdevIoctlClient *client);
    void discard(UMockdevIoctlClient *client);
    void record(const SimUsbRequest &request);
    // The errno usbfs answers a claim of the interface with, or 0.
    int claimError(unsigned int interfaceNumber) const;
    qint64 bytesInFlight() const;

    SimTestbed &testbed;
    const std::unique_ptr<SimUsbModel> ownModel;
    SimUsbModel &usb;
    UMockdevIoctlBase *handler;
    const QString devnode;

    mutable QMutex mutex;
    bool gone = false;
    QVector<UMockdevIoctlData *> pending;    // submitted, not yet answered
    QVector<UMockdevIoctlData *> completed;  // ready to be reaped
};

#endif // SIMUSBDEVICE_H
