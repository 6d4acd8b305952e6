// SPDX-License-Identifier: MIT
#include "simusblog.h"

#include <QMutexLocker>

void SimUsbLog::append(const SimUsbRequest &request)
{
    QMutexLocker lock(&mutex);
    entries.append(request);
}

QVector<SimUsbRequest> SimUsbLog::requests() const
{
    QMutexLocker lock(&mutex);
    return entries;
}

// Copies the log through requests() first, so the filtering runs without holding the lock.
QVector<SimUsbRequest> SimUsbLog::controlRequests() const
{
    QVector<SimUsbRequest> control;
    for (const SimUsbRequest &request : requests()) {
        if (request.kind == SimUsbRequest::Control)
            control.append(request);
    }
    return control;
}

void SimUsbLog::clear()
{
    QMutexLocker lock(&mutex);
    entries.clear();
}
