// SPDX-License-Identifier: MIT
#ifndef WIRETABLE_H
#define WIRETABLE_H

// What a successful update run sends the bootloader, report by report, as
// the engine builds them: its one write buffer is cleared once a run, so
// bytes a command does not set keep what the command before left there.

#include "simhidexchange.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct WireReport
{
    SimHidExchange::Kind kind;
    QByteArray report;      // SetFeature: all of it; GetFeature: the id
};

// The run's first report, all 265 bytes: it opens the bootloader's session.
QByteArray openingCommand();

// Block n of the image, 256 bytes.
QByteArray imageBlock(const QByteArray &image, int n);

// Every report of a successful run, in order: 770 of them.
QVector<WireReport> wireTable(const QByteArray &image);

// The first exchange, of those seen, that is not the table's (kind, bytes,
// the 265-byte length, success); empty when all of them are. Exchanges
// beyond the table count as different, fewer are not.
QString wireDifference(const QVector<SimHidExchange> &seen, const QVector<WireReport> &table);

// Whether any exchange was the run's closing command, which only a run
// whose every block read back right may send.
bool closingCommandSent(const QVector<SimHidExchange> &seen);

#endif // WIRETABLE_H
