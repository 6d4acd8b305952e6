// SPDX-License-Identifier: MIT
#ifndef SIMHIDDEVICE_H
#define SIMHIDDEVICE_H

// A simulated HID device behind a hidraw node: the in-process umockdev
// handler that answers what hidapi (hidraw backend) does with the node:
// HIDIOCGRDESCSIZE, HIDIOCGRDESC, HIDIOCSFEATURE(len), HIDIOCGFEATURE(len)
// and read(). What the device does with each exchange, its faults and the
// record of its exchanges are its model's (SimHidModel); this is only the
// way to it. It owns a plain model, or reaches one owned elsewhere.
//
// The handler runs on umockdev's worker thread; everything public may be
// called from the test's thread at any time. Handlers must not block that
// thread, so a latency delays the completion instead of sleeping.
//
// umockdev copies the caller's buffer when the handler resolves it and
// writes it back on completion only where the handler's copy then differs.
// An answer written after the call has been completed is therefore lost,
// and an answer equal to what the caller's buffer already held leaves no
// trace either: "the buffer holds the expected bytes" does not prove that
// the device answered. Here every answer is written before completion, and
// the exchange record says what was answered.

#include "simhidexchange.h"
#include "simhidmodel.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
class SimPty;

class SimHidDevice
{
public:
    // A plain device of its own (SimHidModel).
    explicit SimHidDevice(const QByteArray &reportDescriptor);
    // The way to a model owned elsewhere, which must outlive this.
    explicit SimHidDevice(SimHidModel &model);
    virtual ~SimHidDevice();
    SimHidDevice(const SimHidDevice &) = delete;
    SimHidDevice &operator=(const SimHidDevice &) = delete;

    SimHidModel &model() const { return hid; }
    QByteArray reportDescriptor() const { return hid.reportDescriptor(); }
    UMockdevIoctlBase *handler() const { return ioctlHandler; }

    // What the model does (see SimHidModel).
    void sendInputReport(const QByteArray &report) { hid.sendInputReport(report); }
    int waitingInputReports() const { return hid.waitingInputReports(); }
    void setFeatureReport(quint8 id, const QByteArray &report) { hid.setFeatureReport(id, report); }
    void refuseSend(int ordinal) { hid.refuseSend(ordinal); }
    void failRequest(int ordinal) { hid.failRequest(ordinal); }
    void vanishAt(int exchange) { hid.vanishAt(exchange); }
    void setLatency(int milliseconds) { hid.setLatency(milliseconds); }
    QVector<SimHidExchange> exchanges() const { return hid.exchanges(); }
    QVector<SimHidExchange> sends() const { return hid.sends(); }
    QVector<SimHidExchange> requests() const { return hid.requests(); }

    // Handles open on the device's node in this process right now, and
    // opens of the node so far.
    int openHandles() const;
    int opens() const;

    // Used by the plug (SimUsbHid): the node the device answers on, the
    // pty behind it, and what to do when the device vanishes by itself.
    // A handle still open on an earlier node of the device is answered as
    // the kernel answers a node whose device has gone, whatever the device
    // does now: the device never hears of it.
    void connectNode(const QString &node, std::shared_ptr<SimPty> line, std::function<void()> pulledOut);
    // Pulled out: every call fails from now on, poll() hangs up.
    void disconnectNode();
    bool isGone() const { return hid.isGone(); }

protected:
    // Owns the model it is given.
    explicit SimHidDevice(std::unique_ptr<SimHidModel> model);

private:
    static int onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    static int onRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    static void onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);

    void handleIoctl(UMockdevIoctlClient *client);
    void handleRead(UMockdevIoctlClient *client);
    void exchange(UMockdevIoctlClient *client, SimHidExchange::Kind kind, int length);
    void finish(UMockdevIoctlClient *client, long result, int error, int delayMs);
    bool onEarlierNode(UMockdevIoctlClient *client) const;

    std::unique_ptr<SimHidModel> ownModel;
    SimHidModel &hid;
    UMockdevIoctlBase *ioctlHandler;

    mutable QMutex mutex;
    std::shared_ptr<SimPty> line;
    QString node;
    int openCount = 0;
};

#endif // SIMHIDDEVICE_H
