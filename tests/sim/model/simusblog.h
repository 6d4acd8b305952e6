// SPDX-License-Identifier: MIT
#ifndef SIMUSBLOG_H
#define SIMUSBLOG_H

// The requests of one or more simulated USB devices in the order they
// arrived. Thread-safe.

#include "simusbrequest.h"

#include <QMutex>
#include <QVector>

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

#endif // SIMUSBLOG_H
