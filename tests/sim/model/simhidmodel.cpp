// SPDX-License-Identifier: MIT
#include "simhidmodel.h"

#include <QMutexLocker>

#include <cerrno>
#include <ctime>

namespace {

// Nanoseconds on CLOCK_MONOTONIC from an arbitrary start, so timeNs values order exchanges and
// give the gaps between them, not wall time.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before scaling, so 3 s and 5 ns give 3000000005 without
    // overflow.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

constexpr quint8 LongItem = 0xFE;
constexpr quint8 ReportIdTag = 0x84;    // global item 8, size bits cleared

// Whether a report descriptor declares report ids: short items only carry
// a tag, a type and 0, 1, 2 or 4 data bytes.
bool declaresReportIds(const QByteArray &descriptor)
{
    // The walk steps from item to item and skips each item's data, so a data byte that equals 0x84
    // is never read as a prefix.
    int at = 0;
    while (at < descriptor.size()) {
        const quint8 prefix = quint8(descriptor.at(at));
        if (prefix == LongItem) {
            if (at + 1 >= descriptor.size())
                return false;
            // A long item is the 0xFE prefix, a size byte, a tag byte, then that many data bytes:
            // a size of 2 moves the cursor by 5.
            at += 3 + quint8(descriptor.at(at + 1));
            continue;
        }
        // Masking the two size bits matches the report-id item whatever its data length: prefix
        // 0x85, with one data byte, masks to 0x84.
        if ((prefix & 0xFC) == ReportIdTag)
            return true;
        // Size code 3 means four data bytes, not three: prefix 0x27 advances 5 bytes, and prefix
        // 0x75 advances 2.
        const int size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        at += 1 + size;
    }
    return false;
}

} // namespace

// numbered is derived once from the descriptor; the device starts gone until connect() plugs it
// in.
SimHidModel::SimHidModel(const QByteArray &reportDescriptor)
    : descriptor(reportDescriptor)
    , numbered(declaresReportIds(reportDescriptor))
{
}

SimHidModel::~SimHidModel() = default;

void SimHidModel::sendInputReport(const QByteArray &report)
{
    QMutexLocker lock(&mutex);
    if (gone)
        return;
    // The transport is told under the lock, so inputQueued must not call back into the model.
    inputReports.enqueue(report);
    if (link.inputQueued)
        link.inputQueued();
}

int SimHidModel::waitingInputReports() const
{
    QMutexLocker lock(&mutex);
    return inputReports.size();
}

void SimHidModel::setSteadyInputReport(const QByteArray &report)
{
    QMutexLocker lock(&mutex);
    steadyReport = report;
}

QByteArray SimHidModel::steadyInputReport() const
{
    QMutexLocker lock(&mutex);
    return steadyReport;
}

bool SimHidModel::takeInputReport(QByteArray &report)
{
    QMutexLocker lock(&mutex);
    if (gone || inputReports.isEmpty())
        return false;
    report = inputReports.dequeue();
    if (link.inputTaken)
        link.inputTaken();
    return true;
}

void SimHidModel::setFeatureReport(quint8 id, const QByteArray &report)
{
    QMutexLocker lock(&mutex);
    featureReports.insert(id, report);
}

// Send and request ordinals are counted separately, each from 1; any number can be set, and none
// is ever removed.
void SimHidModel::refuseSend(int ordinal)
{
    QMutexLocker lock(&mutex);
    refusedSends.insert(ordinal);
}

void SimHidModel::failRequest(int ordinal)
{
    QMutexLocker lock(&mutex);
    failedRequests.insert(ordinal);
}

void SimHidModel::vanishAt(int exchange)
{
    QMutexLocker lock(&mutex);
    // Only one vanish point is kept: a later call replaces it, and 0 clears it.
    vanishing.setAt(exchange);
}

void SimHidModel::setLatency(int milliseconds)
{
    QMutexLocker lock(&mutex);
    latencyMs = milliseconds;
}

SimHidModel::Outcome SimHidModel::setFeature(const QByteArray &report)
{
    return exchange(SimHidExchange::SetFeature, report, report.size());
}

SimHidModel::Outcome SimHidModel::getFeature(quint8 reportId, int length)
{
    return exchange(SimHidExchange::GetFeature, QByteArray(1, char(reportId)), length);
}

QByteArray SimHidModel::peekFeature(quint8 reportId, int length)
{
    QMutexLocker lock(&mutex);
    QByteArray answer;
    // Runs under the lock but takes no ordinal and writes no log entry, so peeks never shift the
    // numbers that faults are set by.
    if (gone || onPeekFeature(reportId, length, answer) != 0)
        return QByteArray();
    return answer.left(length);
}

SimHidModel::Outcome SimHidModel::exchange(SimHidExchange::Kind kind, const QByteArray &bytes, int length)
{
    Outcome outcome;
    std::function<void()> leaving;
    {
        QMutexLocker lock(&mutex);
        if (gone) {
            // Nothing of it reaches a device that is no longer there.
            outcome.error = ENODEV;
            return outcome;
        }
        SimHidExchange entry;
        entry.kind = kind;
        // The index is taken before either counter moves: after two sends and one request the next
        // exchange is 4, and if it is a request its ordinal is 2.
        entry.index = sendCount + requestCount + 1;
        entry.timeNs = monotonicNs();
        entry.length = length;
        entry.report = bytes;
        const int ordinal = kind == SimHidExchange::SetFeature ? ++sendCount : ++requestCount;
        outcome.delayMs = latencyMs;

        // Vanishing wins over a refusal or failure set for the same exchange. The link is cleared
        // under the lock, but leftBus is kept aside so it can run unlocked.
        if (vanishing.strikes(entry.index)) {
            gone = true;
            if (link.hungUp)
                link.hungUp();
            leaving = std::move(link.leftBus);
            link = Link();
            outcome.leftBus = true;
            outcome.error = ENODEV;
        } else if (kind == SimHidExchange::SetFeature) {
            // A refused send never reaches onSetFeature.
            outcome.error = refusedSends.contains(ordinal) ? EPIPE : onSetFeature(entry.report);
        } else {
            QByteArray answer;
            outcome.error = failedRequests.contains(ordinal) ? EPIPE
                                                             : onGetFeature(entry.reportId(), length, answer);
            if (!outcome.error) {
                // The answer is cut to the caller's length whatever the table or an override
                // returns.
                answer.truncate(length);
                entry.answer = answer;
                outcome.answer = answer;
            }
        }
        entry.error = outcome.error;
        // Failed exchanges are logged too, each with its errno, so the log numbering matches the
        // indexes.
        log.append(entry);
    }
    // Called after the lock is released, so leftBus may call back into the model.
    if (leaving)
        leaving();
    return outcome;
}

QVector<SimHidExchange> SimHidModel::exchanges() const
{
    QMutexLocker lock(&mutex);
    return log;
}

int SimHidModel::exchangeCount() const
{
    QMutexLocker lock(&mutex);
    return sendCount + requestCount;
}

int SimHidModel::nextExchange() const
{
    return exchangeCount() + 1;
}

QVector<SimHidExchange> SimHidModel::sends() const
{
    return exchangesOfKind(SimHidExchange::SetFeature);
}

QVector<SimHidExchange> SimHidModel::requests() const
{
    return exchangesOfKind(SimHidExchange::GetFeature);
}

QVector<SimHidExchange> SimHidModel::exchangesOfKind(SimHidExchange::Kind kind) const
{
    QVector<SimHidExchange> result;
    // exchanges() hands back a copy taken under the lock, so the filtering runs unlocked.
    for (const SimHidExchange &entry : exchanges()) {
        if (entry.kind == kind)
            result.append(entry);
    }
    return result;
}

// Only the link, waiting input and gone are touched. The log, counters and faults carry on, so
// exchange numbers count over the device's life across reconnects, and a vanish point already
// passed will not strike again.
void SimHidModel::connect(Link newLink)
{
    QMutexLocker lock(&mutex);
    link = std::move(newLink);
    inputReports.clear();
    gone = false;
}

void SimHidModel::disconnect()
{
    QMutexLocker lock(&mutex);
    // Unlike a vanish, only hungUp runs: leftBus is dropped uncalled and nothing is logged.
    gone = true;
    if (link.hungUp)
        link.hungUp();
    link = Link();
}

bool SimHidModel::isGone() const
{
    QMutexLocker lock(&mutex);
    return gone;
}

int SimHidModel::onSetFeature(const QByteArray &)
{
    return 0;
}

// The length is ignored here because exchange() and peekFeature() truncate the answer themselves.
int SimHidModel::onGetFeature(quint8 reportId, int, QByteArray &answer)
{
    if (!featureReports.contains(reportId))
        return EPIPE;
    answer = featureReports.value(reportId);
    return 0;
}

int SimHidModel::onPeekFeature(quint8 reportId, int length, QByteArray &answer)
{
    return onGetFeature(reportId, length, answer);
}
