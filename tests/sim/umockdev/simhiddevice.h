// SPDX-License-Identifier: MIT
#ifndef SIMHIDDEVICE_H
#define SIMHIDDEVICE_H

// A simulated HID device behind a hidraw node: the in-process umockdev
// handler that answers what hidapi (hidraw backend) does with the node:
// HIDIOCGRDESCSIZE, HIDIOCGRDESC, HIDIOCSFEATURE(len), HIDIOCGFEATURE(len)
// and read(). Every feature exchange is recorded in order.
//
// The plain device accepts every feature report it is sent and answers a
// request from a table of feature reports; SimBootloader builds on it.
// Faults by ordinal number (counted from 1 over the device's life): refuse
// the n-th send, fail the n-th request, vanish at the n-th exchange.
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

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QQueue>
#include <QSet>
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
    explicit SimHidDevice(const QByteArray &reportDescriptor);
    virtual ~SimHidDevice();
    SimHidDevice(const SimHidDevice &) = delete;
    SimHidDevice &operator=(const SimHidDevice &) = delete;

    QByteArray reportDescriptor() const { return descriptor; }
    UMockdevIoctlBase *handler() const { return ioctlHandler; }

    // An input report as hidraw's read() returns it: the id first for a
    // device that numbers its reports, the bare data for one that does not.
    // Without one waiting, a read with a time-out waits it out.
    void sendInputReport(const QByteArray &report);
    int waitingInputReports() const;

    // What a request for feature report id gets (id in byte 0). Without an
    // entry the request stalls.
    void setFeatureReport(quint8 id, const QByteArray &report);

    void refuseSend(int ordinal);
    void failRequest(int ordinal);
    // The device is pulled out when its n-th exchange arrives: that
    // exchange (recorded) and every call after it (not recorded: nothing
    // reaches a vanished device) fail with ENODEV.
    void vanishAt(int exchange);
    // Added to every feature exchange.
    void setLatency(int milliseconds);

    QVector<SimHidExchange> exchanges() const;
    QVector<SimHidExchange> sends() const;
    QVector<SimHidExchange> requests() const;

    // Handles open on the device's node in this process right now, and
    // opens of the node so far.
    int openHandles() const;
    int opens() const;

    // Used by the plug (SimUsbHid): the node the device answers on, the
    // pty behind it, and what to do when the device vanishes by itself.
    void connectNode(std::shared_ptr<SimPty> line, std::function<void()> pulledOut);
    // Pulled out: every call fails from now on, poll() hangs up.
    void disconnectNode();
    bool isGone() const;

protected:
    // On umockdev's thread, with stateLock() held. Return 0 to accept or
    // answer, else the errno the call fails with (EPIPE: a stall).
    virtual int onSetFeature(const QByteArray &report);
    virtual int onGetFeature(quint8 reportId, int length, QByteArray &answer);

    QMutex &stateLock() const { return mutex; }

private:
    static int onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    static int onRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    static void onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);

    void handleIoctl(UMockdevIoctlClient *client);
    void handleRead(UMockdevIoctlClient *client);
    void exchange(UMockdevIoctlClient *client, SimHidExchange::Kind kind, int length);
    void finish(UMockdevIoctlClient *client, long result, int error, int delayMs);
    void pullOutLocked(std::function<void()> &callback);
    QVector<SimHidExchange> exchangesOfKind(SimHidExchange::Kind kind) const;

    const QByteArray descriptor;
    UMockdevIoctlBase *ioctlHandler;

    mutable QMutex mutex;
    std::shared_ptr<SimPty> line;
    std::function<void()> pulledOut;
    bool gone = true;
    QQueue<QByteArray> inputReports;
    QHash<quint8, QByteArray> featureReports;
    QSet<int> refusedSends;
    QSet<int> failedRequests;
    int vanishExchange = 0;
    int latencyMs = 0;
    QVector<SimHidExchange> log;
    int sendCount = 0;
    int requestCount = 0;
    int openCount = 0;
};

#endif // SIMHIDDEVICE_H
