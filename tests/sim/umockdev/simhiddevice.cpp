// SPDX-License-Identifier: MIT
#include "simhiddevice.h"
#include "simpty.h"

#include <umockdev.h>

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// HIDIOCSFEATURE(len) and HIDIOCGFEATURE(len) carry the length in the
// request number; only type and number identify them.
constexpr unsigned int SetFeatureNumber = _IOC_NR(HIDIOCSFEATURE(0));
constexpr unsigned int GetFeatureNumber = _IOC_NR(HIDIOCGFEATURE(0));

bool isFeatureRequest(unsigned long request, unsigned int number)
{
    return _IOC_TYPE(request) == 'H' && _IOC_NR(request) == number
        && _IOC_DIR(request) == (_IOC_READ | _IOC_WRITE);
}

struct DelayedCompletion
{
    UMockdevIoctlClient *client;
    long result;
    int error;
};

gboolean completeLater(gpointer data)
{
    auto *completion = static_cast<DelayedCompletion *>(data);
    umockdev_ioctl_client_complete(completion->client, completion->result, completion->error);
    g_object_unref(completion->client);
    delete completion;
    return G_SOURCE_REMOVE;
}

} // namespace

SimHidDevice::SimHidDevice(const QByteArray &reportDescriptor)
    : descriptor(reportDescriptor)
    , ioctlHandler(umockdev_ioctl_base_new())
{
    g_signal_connect(ioctlHandler, "handle-ioctl", G_CALLBACK(&SimHidDevice::onIoctl), this);
    g_signal_connect(ioctlHandler, "handle-read", G_CALLBACK(&SimHidDevice::onRead), this);
    g_signal_connect(ioctlHandler, "client-connected", G_CALLBACK(&SimHidDevice::onConnected), this);
}

SimHidDevice::~SimHidDevice()
{
    g_signal_handlers_disconnect_by_data(ioctlHandler, this);
    g_object_unref(ioctlHandler);
}

void SimHidDevice::sendInputReport(const QByteArray &report)
{
    QMutexLocker lock(&mutex);
    if (gone)
        return;
    inputReports.enqueue(report);
    if (line)
        line->raise();
}

int SimHidDevice::waitingInputReports() const
{
    QMutexLocker lock(&mutex);
    return inputReports.size();
}

void SimHidDevice::setFeatureReport(quint8 id, const QByteArray &report)
{
    QMutexLocker lock(&mutex);
    featureReports.insert(id, report);
}

void SimHidDevice::refuseSend(int ordinal)
{
    QMutexLocker lock(&mutex);
    refusedSends.insert(ordinal);
}

void SimHidDevice::failRequest(int ordinal)
{
    QMutexLocker lock(&mutex);
    failedRequests.insert(ordinal);
}

void SimHidDevice::vanishAt(int exchange)
{
    QMutexLocker lock(&mutex);
    vanishExchange = exchange;
}

void SimHidDevice::setLatency(int milliseconds)
{
    QMutexLocker lock(&mutex);
    latencyMs = milliseconds;
}

QVector<SimHidExchange> SimHidDevice::exchanges() const
{
    QMutexLocker lock(&mutex);
    return log;
}

QVector<SimHidExchange> SimHidDevice::sends() const
{
    return exchangesOfKind(SimHidExchange::SetFeature);
}

QVector<SimHidExchange> SimHidDevice::requests() const
{
    return exchangesOfKind(SimHidExchange::GetFeature);
}

QVector<SimHidExchange> SimHidDevice::exchangesOfKind(SimHidExchange::Kind kind) const
{
    QVector<SimHidExchange> result;
    for (const SimHidExchange &entry : exchanges()) {
        if (entry.kind == kind)
            result.append(entry);
    }
    return result;
}

int SimHidDevice::openHandles() const
{
    std::shared_ptr<SimPty> current;
    {
        QMutexLocker lock(&mutex);
        current = line;
    }
    if (!current)
        return 0;
    // umockdev 0.17 does not tell a handler when a client closes the node,
    // but the node's file is ours: count this process's files open on it,
    // less our own end.
    // Once the pty's master is closed, the links read "... (deleted)".
    const QString target = current->path();
    const QString deleted = target + QStringLiteral(" (deleted)");
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int count = 0;
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString link = QFile::symLinkTarget(fds.filePath(fd));
        if (link == target || link == deleted)
            ++count;
    }
    return count - 1;
}

int SimHidDevice::opens() const
{
    QMutexLocker lock(&mutex);
    return openCount;
}

void SimHidDevice::connectNode(std::shared_ptr<SimPty> newLine, std::function<void()> onPulledOut)
{
    QMutexLocker lock(&mutex);
    line = std::move(newLine);
    pulledOut = std::move(onPulledOut);
    inputReports.clear();
    gone = false;
}

void SimHidDevice::disconnectNode()
{
    QMutexLocker lock(&mutex);
    gone = true;
    pulledOut = nullptr;
    if (line)
        line->hangUp();
}

bool SimHidDevice::isGone() const
{
    QMutexLocker lock(&mutex);
    return gone;
}

int SimHidDevice::onSetFeature(const QByteArray &)
{
    return 0;
}

int SimHidDevice::onGetFeature(quint8 reportId, int, QByteArray &answer)
{
    if (!featureReports.contains(reportId))
        return EPIPE;
    answer = featureReports.value(reportId);
    return 0;
}

int SimHidDevice::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    static_cast<SimHidDevice *>(self)->handleIoctl(client);
    return TRUE;
}

int SimHidDevice::onRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    static_cast<SimHidDevice *>(self)->handleRead(client);
    return TRUE;
}

void SimHidDevice::onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *self)
{
    auto *device = static_cast<SimHidDevice *>(self);
    QMutexLocker lock(&device->mutex);
    ++device->openCount;
}

void SimHidDevice::handleIoctl(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);

    if (isFeatureRequest(request, SetFeatureNumber)) {
        exchange(client, SimHidExchange::SetFeature, int(_IOC_SIZE(request)));
        return;
    }
    if (isFeatureRequest(request, GetFeatureNumber)) {
        exchange(client, SimHidExchange::GetFeature, int(_IOC_SIZE(request)));
        return;
    }
    if (isGone()) {
        finish(client, -1, ENODEV, 0);
        return;
    }

    GError *error = nullptr;
    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData *size = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
        if (!size) {
            g_clear_error(&error);
            finish(client, -1, EFAULT, 0);
            return;
        }
        const int length = descriptor.size();
        std::memcpy(size->data, &length, sizeof length);
        g_object_unref(size);
        finish(client, 0, 0, 0);
        return;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        if (!data) {
            g_clear_error(&error);
            finish(client, -1, EFAULT, 0);
            return;
        }
        auto *wanted = reinterpret_cast<hidraw_report_descriptor *>(data->data);
        if (wanted->size > HID_MAX_DESCRIPTOR_SIZE - 1) {
            g_object_unref(data);
            finish(client, -1, EINVAL, 0);
            return;
        }
        // Like the kernel: as much of the descriptor as was asked for.
        const int copied = std::min(int(wanted->size), int(descriptor.size()));
        std::memcpy(wanted->value, descriptor.constData(), std::size_t(copied));
        g_object_unref(data);
        finish(client, 0, 0, 0);
        return;
    }
    finish(client, -1, ENOTTY, 0);
}

void SimHidDevice::exchange(UMockdevIoctlClient *client, SimHidExchange::Kind kind, int length)
{
    GError *error = nullptr;
    // resolve() hands us a reference of our own; the client's argument keeps
    // another until completion.
    UMockdevIoctlData *buffer = length > 0
        ? umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, std::size_t(length), &error)
        : nullptr;
    if (!buffer) {
        g_clear_error(&error);
        finish(client, -1, length > 0 ? EFAULT : EINVAL, 0);
        return;
    }

    std::function<void()> callback;
    long result = -1;
    int failure = 0;
    int delay = 0;
    {
        QMutexLocker lock(&mutex);
        if (gone) {
            // Nothing of it reaches a device that is no longer there.
            lock.unlock();
            g_object_unref(buffer);
            finish(client, -1, ENODEV, 0);
            return;
        }
        SimHidExchange entry;
        entry.kind = kind;
        entry.index = sendCount + requestCount + 1;
        entry.timeNs = g_get_monotonic_time() * 1000;
        entry.length = length;
        const QByteArray bytes(reinterpret_cast<const char *>(buffer->data), length);
        entry.report = kind == SimHidExchange::SetFeature ? bytes : bytes.left(1);
        const int ordinal = kind == SimHidExchange::SetFeature ? ++sendCount : ++requestCount;
        delay = latencyMs;

        if (vanishExchange == entry.index)
            pullOutLocked(callback);
        if (gone) {
            failure = ENODEV;
        } else if (kind == SimHidExchange::SetFeature) {
            failure = refusedSends.contains(ordinal) ? EPIPE : onSetFeature(entry.report);
            if (!failure)
                result = length;
        } else {
            QByteArray answer;
            failure = failedRequests.contains(ordinal) ? EPIPE : onGetFeature(entry.reportId(), length, answer);
            if (!failure) {
                // Written here, before completion: see the header.
                answer.truncate(length);
                std::memcpy(buffer->data, answer.constData(), std::size_t(answer.size()));
                entry.answer = answer;
                result = answer.size();
            }
        }
        entry.error = failure;
        log.append(entry);
    }
    g_object_unref(buffer);
    if (callback)
        callback();
    finish(client, failure ? -1 : result, failure, delay);
}

void SimHidDevice::handleRead(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *buffer = umockdev_ioctl_client_get_arg(client);
    QMutexLocker lock(&mutex);
    if (gone) {
        lock.unlock();
        finish(client, -1, EIO, 0);
        return;
    }
    if (inputReports.isEmpty()) {
        // Nothing waits: poll() said so too, unless the caller did not ask.
        lock.unlock();
        finish(client, -1, EAGAIN, 0);
        return;
    }
    const QByteArray report = inputReports.dequeue();
    if (line)
        line->lower();
    lock.unlock();
    // hidraw cuts a report to the reader's buffer.
    const int length = std::min(int(report.size()), buffer->data_len);
    std::memcpy(buffer->data, report.constData(), std::size_t(length));
    finish(client, length, 0, 0);
}

void SimHidDevice::finish(UMockdevIoctlClient *client, long result, int error, int delayMs)
{
    if (delayMs <= 0) {
        umockdev_ioctl_client_complete(client, result, error);
        return;
    }
    GSource *source = g_timeout_source_new(guint(delayMs));
    g_source_set_callback(source, completeLater,
                          new DelayedCompletion{static_cast<UMockdevIoctlClient *>(g_object_ref(client)), result, error},
                          nullptr);
    g_source_attach(source, g_main_context_get_thread_default());
    g_source_unref(source);
}

void SimHidDevice::pullOutLocked(std::function<void()> &callback)
{
    gone = true;
    if (line)
        line->hangUp();
    callback = std::move(pulledOut);
    pulledOut = nullptr;
}
