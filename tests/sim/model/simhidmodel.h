// SPDX-License-Identifier: MIT
#ifndef SIMHIDMODEL_H
#define SIMHIDMODEL_H

// What a simulated HID device does, whatever reaches it: its report
// descriptor, the input reports it has to send, the feature reports it
// accepts and answers, and the record of every feature exchange in order.
// A transport (a hidraw node beneath umockdev, a control endpoint on
// USB/IP) hands it the exchanges and is told when the device leaves.
//
// The plain device accepts every feature report it is sent and answers a
// request from a table of feature reports; SimBootloaderModel builds on it.
// Faults by ordinal number (counted from 1 over the device's life): refuse
// the n-th send, fail the n-th request, vanish at the n-th exchange, and a
// latency for every exchange (the transport delays its answer by it).
//
// Thread-safe: transports call in from their own threads.

#include "simexchangefault.h"
#include "simhidexchange.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QQueue>
#include <QSet>
#include <QVector>

#include <functional>

class SimHidModel
{
public:
    // How the transport that reaches the device is told what happens.
    // Every call but leftBus comes with the device's lock held and must not
    // call back into the device.
    struct Link
    {
        std::function<void()> inputQueued;  // one more input report waits
        std::function<void()> inputTaken;   // one was taken
        std::function<void()> hungUp;       // the device is gone
        // The device left the bus by itself (vanishAt), called once the
        // exchange is recorded, without the lock.
        std::function<void()> leftBus;
    };

    // The outcome of one feature exchange.
    struct Outcome
    {
        int error = 0;          // 0, or the errno of the failure (EPIPE: a stall)
        QByteArray answer;      // GetFeature: the bytes answered, at most length
        int delayMs = 0;        // the device's latency
        bool leftBus = false;   // it vanished with this exchange
    };

    explicit SimHidModel(const QByteArray &reportDescriptor);
    virtual ~SimHidModel();
    SimHidModel(const SimHidModel &) = delete;
    SimHidModel &operator=(const SimHidModel &) = delete;

    QByteArray reportDescriptor() const { return descriptor; }
    // Report ids in the descriptor: reports on the wire carry the id first.
    bool numbersReports() const { return numbered; }

    // An input report as hidraw's read() returns it: the id first for a
    // device that numbers its reports, the bare data for one that does not
    // (on the interrupt endpoint it is the same bytes).
    void sendInputReport(const QByteArray &report);
    int waitingInputReports() const;
    // What the device sends whenever its interrupt endpoint is polled and
    // no other report waits (a game controller reports its state on every
    // poll); empty: nothing. A transport that polls uses it.
    void setSteadyInputReport(const QByteArray &report);
    QByteArray steadyInputReport() const;
    // False when none waits or the device is gone.
    bool takeInputReport(QByteArray &report);

    // What a request for feature report id gets (id in byte 0). Without an
    // entry the request stalls.
    void setFeatureReport(quint8 id, const QByteArray &report);

    void refuseSend(int ordinal);
    void failRequest(int ordinal);
    // The device is pulled out when its n-th exchange arrives: that
    // exchange (recorded) and every call after it (not recorded: nothing
    // reaches a vanished device) fail with ENODEV.
    void vanishAt(int exchange);
    void setLatency(int milliseconds);

    // A feature exchange: report as sent (id in byte 0, length bytes), or
    // a request for report id with the caller's length.
    Outcome setFeature(const QByteArray &report);
    Outcome getFeature(quint8 reportId, int length);
    // A read of a feature report that is not part of any exchange the tests
    // count: what the kernel's HID driver asks when it binds. No fault and
    // no record; empty when the device has nothing to answer (a stall).
    QByteArray peekFeature(quint8 reportId, int length);

    QVector<SimHidExchange> exchanges() const;
    int exchangeCount() const;
    // The number the next exchange will carry.
    int nextExchange() const;
    QVector<SimHidExchange> sends() const;
    QVector<SimHidExchange> requests() const;

    // The transport plugs the device in: it is there, no input waits.
    void connect(Link link);
    // Pulled out from outside: every exchange fails from now on.
    void disconnect();
    bool isGone() const;

protected:
    // With stateLock() held. Return 0 to accept or answer, else the errno
    // the exchange fails with (EPIPE: a stall).
    virtual int onSetFeature(const QByteArray &report);
    virtual int onGetFeature(quint8 reportId, int length, QByteArray &answer);
    // Default: what onGetFeature answers.
    virtual int onPeekFeature(quint8 reportId, int length, QByteArray &answer);

    QMutex &stateLock() const { return mutex; }

private:
    Outcome exchange(SimHidExchange::Kind kind, const QByteArray &bytes, int length);
    QVector<SimHidExchange> exchangesOfKind(SimHidExchange::Kind kind) const;

    const QByteArray descriptor;
    const bool numbered;

    mutable QMutex mutex;
    Link link;
    bool gone = true;
    QQueue<QByteArray> inputReports;
    QByteArray steadyReport;
    QHash<quint8, QByteArray> featureReports;
    QSet<int> refusedSends;
    QSet<int> failedRequests;
    SimExchangeFault vanishing;
    int latencyMs = 0;
    QVector<SimHidExchange> log;
    int sendCount = 0;
    int requestCount = 0;
};

#endif // SIMHIDMODEL_H
