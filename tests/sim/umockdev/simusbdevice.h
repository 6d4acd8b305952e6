// SPDX-License-Identifier: MIT
#ifndef SIMUSBDEVICE_H
#define SIMUSBDEVICE_H

// A simulated USB device as libusb reaches it through usbfs: a handler on
// the device's node (/dev/bus/usb/BBB/DDD) that answers the ioctls libusb
// sends. Control transfers are answered from a table of string
// descriptors; a request can also stall or never be answered. Every request
// is recorded, in order, in a log that several devices may share.
//
// The handler runs on umockdev's worker thread; everything here may be
// called from the test's thread at any time.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class SimTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

struct SimUsbRequest
{
    enum Kind { Capabilities, ClaimInterface, ReleaseInterface, Control, Discard, Other };

    Kind kind = Other;
    QString node;               // the device node that received it
    unsigned int interfaceNumber = 0;   // ClaimInterface, ReleaseInterface
    // Control: the setup packet.
    quint8 requestType = 0;
    quint8 request = 0;
    quint16 value = 0;
    quint16 index = 0;
    quint16 length = 0;
    unsigned long ioctl = 0;    // Other: the ioctl request number

    bool isStringRequest(quint8 stringIndex, quint16 language) const;
};

// The requests of one or more devices in the order they arrived.
class SimUsbLog
{
public:
    void append(const SimUsbRequest &request);
    QVector<SimUsbRequest> requests() const;
    // Only the control transfers.
    QVector<SimUsbRequest> controlRequests() const;
    void clear();

private:
    mutable QMutex mutex;
    QVector<SimUsbRequest> entries;
};

class SimUsbDevice
{
public:
    enum class Answer {
        Normal,     // from the string table; an unknown string stalls
        Stall,      // every control transfer stalls
        Never,      // no control transfer is ever completed
    };

    // Attaches the handler to a usbfs node of the testbed
    // (SimTestbed::usbfsNode); the sysfs device and the node file are the
    // testbed's business.
    SimUsbDevice(SimTestbed &testbed, const QString &node,
                 std::shared_ptr<SimUsbLog> log = std::make_shared<SimUsbLog>());
    ~SimUsbDevice();
    SimUsbDevice(const SimUsbDevice &) = delete;
    SimUsbDevice &operator=(const SimUsbDevice &) = delete;

    QString node() const { return devnode; }
    std::shared_ptr<SimUsbLog> log() const { return requestLog; }
    // This device's requests only.
    QVector<SimUsbRequest> requests() const;

    // The raw bytes returned for GET_DESCRIPTOR of a string, cut to the
    // request's length as a device does.
    void setStringDescriptor(quint8 index, quint16 language, const QByteArray &descriptor);
    // A well-formed string descriptor holding text.
    void setString(quint8 index, quint16 language, const QString &text);
    void setAnswer(Answer answer);

    // Called on umockdev's worker thread after every control transfer has
    // been answered (or left pending).
    void setRequestHook(std::function<void(const SimUsbRequest &)> hook);

    static QByteArray stringDescriptor(const QString &text);

    // The device leaves the bus. From now on every request on the node fails
    // with ENODEV, as usbfs answers for a disconnected device: a client that
    // still holds the node open learns it is gone instead of waiting on.
    void pullOut();

private:
    struct Urb;

    static int onIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);
    bool handleIoctl(UMockdevIoctlClient *client);
    void submit(UMockdevIoctlClient *client);
    void reap(UMockdevIoctlClient *client);
    void discard(UMockdevIoctlClient *client);
    void record(const SimUsbRequest &request);

    SimTestbed &testbed;
    UMockdevIoctlBase *handler;
    const QString devnode;
    const std::shared_ptr<SimUsbLog> requestLog;

    mutable QMutex mutex;
    QHash<quint32, QByteArray> strings;
    Answer answer = Answer::Normal;
    bool gone = false;
    std::function<void(const SimUsbRequest &)> requestHook;
    QVector<UMockdevIoctlData *> pending;    // submitted, not yet answered
    QVector<UMockdevIoctlData *> completed;  // ready to be reaped
};

#endif // SIMUSBDEVICE_H
