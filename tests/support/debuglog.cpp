// SPDX-License-Identifier: MIT
#include "debuglog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Messages can come from any thread; the log is read on the test's.
QMutex &guard()
{
    static QMutex mutex;
    return mutex;
}

DebugLog *&current()
{
    static DebugLog *log = nullptr;
    return log;
}

} // namespace

DebugLog::DebugLog()
{
    QMutexLocker lock(&guard());
    outer = current();
    current() = this;
    // Only the outermost log installs the handler; an inner one forwards
    // to the same handler as it.
    previousHandler = outer ? outer->previousHandler : qInstallMessageHandler(&DebugLog::handle);
}

DebugLog::~DebugLog()
{
    QMutexLocker lock(&guard());
    if (!outer)
        qInstallMessageHandler(previousHandler);
    current() = outer;
}

QStringList DebugLog::lines() const
{
    QMutexLocker lock(&guard());
    return collected;
}

QStringList DebugLog::take()
{
    QMutexLocker lock(&guard());
    QStringList out;
    out.swap(collected);
    return out;
}

void DebugLog::clear()
{
    QMutexLocker lock(&guard());
    collected.clear();
}

QVector<int> DebugLog::numbers() const
{
    QVector<int> values;
    for (const QString &line : lines()) {
        bool isNumber = false;
        const int value = line.toInt(&isNumber);
        if (isNumber)
            values.append(value);
    }
    return values;
}

void DebugLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler forward = nullptr;
    {
        QMutexLocker lock(&guard());
        DebugLog *log = current();
        if (!log)
            return;
        if (type == QtDebugMsg) {
            log->collected.append(message);
            return;
        }
        forward = log->previousHandler;
    }
    if (forward)
        forward(type, context, message);
}
