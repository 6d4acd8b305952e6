// SPDX-License-Identifier: MIT
#ifndef SIMHIDEXCHANGE_H
#define SIMHIDEXCHANGE_H

#include <QByteArray>

// One feature-report exchange as the simulated device saw it.
struct SimHidExchange
{
    enum Kind { SetFeature, GetFeature };

    int index = 0;          // 1 for the device's first exchange
    Kind kind = SetFeature;
    qint64 timeNs = 0;      // monotonic clock when it arrived
    // SetFeature: the report as sent, id in byte 0. GetFeature: only the id
    // byte, all that a device learns of a request.
    QByteArray report;
    int length = 0;         // the length the caller passed
    QByteArray answer;      // GetFeature: what the device returned
    int error = 0;          // 0, or the errno the call failed with

    quint8 reportId() const { return report.isEmpty() ? 0 : quint8(report.at(0)); }
    bool failed() const { return error != 0; }
};

#endif // SIMHIDEXCHANGE_H
