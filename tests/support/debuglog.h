// SPDX-License-Identifier: MIT
#ifndef DEBUGLOG_H
#define DEBUGLOG_H

#include <QStringList>
#include <QVector>
#include <QtGlobal>

// Collects the lines written to the default debug stream while it lives.
// Warnings and worse go on to the handler that was there before. One made
// while another lives takes over until it goes, then hands back.
class DebugLog
{
public:
    DebugLog();
    ~DebugLog();
    DebugLog(const DebugLog &) = delete;
    DebugLog &operator=(const DebugLog &) = delete;

    QStringList lines() const;
    // The lines so far; the log starts empty again.
    QStringList take();
    void clear();
    // The lines that are bare numbers, such as the engine's search counts.
    QVector<int> numbers() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList collected;
    QtMessageHandler previousHandler = nullptr;
    DebugLog *outer = nullptr;
};

#endif // DEBUGLOG_H
