// SPDX-License-Identifier: MIT
#ifndef HCDSIMSESSION_H
#define HCDSIMSESSION_H

// A Wine prefix with the simulated host-controller driver installed as a
// service that starts with Wine, reading the given table; programs run in
// it, and the driver's log read back. One table per session: the driver
// reads it once, when Wine starts.

#include "winesession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class HcdSimSession
{
public:
    // Makes the prefix and installs the driver over the table.
    bool create(const QString &table);
    QString lastError() const { return error; }

    // Runs one of the programs built beside the driver (programs/) to its
    // end. Its standard output, or a null array when
    // it failed to run or ended with a code other than 0.
    QByteArray run(const QString &program, const QStringList &arguments = {});

    // The driver's log as it is now, one entry a line.
    QStringList log() const;
    // The log, for failure messages.
    QString logText() const;
    // Where the driver writes it, on this machine.
    QString logFile() const;

    static QString programsDir();

    // The prefix itself, for starting other programs in it (a display,
    // variables) once the driver is installed.
    WineSession &session() { return wine; }

private:
    WineSession wine;
    QString error;
};

// Reading the driver's log.
namespace HcdLog {

// The log lines up to the mark "TEXT" (all of them when there is none).
QStringList before(const QStringList &log, const QString &mark);

// The walk's steps in order without handle numbers: "open NODE",
// "close NODE", "NODE REQUEST [port=P] ... in=I out=O -> STATUS BYTES".
QStringList steps(const QStringList &log);

// The string requests as "NODE port=P", in order.
QStringList stringRequests(const QStringList &log);

// Handles opened and not closed in these lines, as "NODE #H".
QStringList openHandles(const QStringList &log);

} // namespace HcdLog

#endif // HCDSIMSESSION_H
