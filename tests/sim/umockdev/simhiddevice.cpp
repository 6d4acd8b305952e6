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
// The report id and at least one byte.
constexpr int MinFeatureLength = 2;

// True for a hidraw feature ioctl of that number whatever length it carries: type 'H' and
// read-write direction, so HIDIOCSFEATURE(9) and HIDIOCSFEATURE(64) both match SetFeatureNumber.
bool isFeatureRequest(unsigned long request, unsigned int number)
{
    return _IOC_TYPE(request) == 'H' && _IOC_NR(request) == number
        && _IOC_DIR(request) == (_IOC_READ | _IOC_WRITE);
}

// Holds what a delayed completion needs until its timeout fires: the client, with a reference
// taken in finish(), and the result and errno to report.
struct DelayedCompletion
{
    UMockdevIoctlClient *client;
    long result;
    int error;
};

// One-shot timeout callback: it completes the call, drops the client reference that finish() took,
// frees the record and removes its source.
gboolean completeLater(gpointer data)
{
    auto *completion = static_cast<DelayedCompletion *>(data);
    umockdev_ioctl_client_complete(completion->client, completion->result, completion->error);
    g_object_unref(completion->client);
    delete completion;
    return G_SOURCE_REMOVE;
}

} // namespace

// Delegates to the owning constructor with a plain SimHidModel built from the descriptor.
SimHidDevice::SimHidDevice(const QByteArray &reportDescriptor)
    : SimHidDevice(std::make_unique<SimHidModel>(reportDescriptor))
{
}

// ownModel is declared before hid, so it is filled before hid binds to *ownModel.
SimHidDevice::SimHidDevice(std::unique_ptr<SimHidModel> model)
    : ownModel(std::move(model))
    , hid(*ownModel)
    , ioctlHandler(umockdev_ioctl_base_new())
{
    // Each signal carries this as user data, which the static trampolines cast back; the
    // destructor removes the connections before this object goes away.
    g_signal_connect(ioctlHandler, "handle-ioctl", G_CALLBACK(&SimHidDevice::onIoctl), this);
    g_signal_connect(ioctlHandler, "handle-read", G_CALLBACK(&SimHidDevice::onRead), this);
    g_signal_connect(ioctlHandler, "client-connected", G_CALLBACK(&SimHidDevice::onConnected), this);
}

// ownModel stays empty because the model is owned elsewhere.
SimHidDevice::SimHidDevice(SimHidModel &model)
    : hid(model)
    , ioctlHandler(umockdev_ioctl_base_new())
{
    g_signal_connect(ioctlHandler, "handle-ioctl", G_CALLBACK(&SimHidDevice::onIoctl), this);
    g_signal_connect(ioctlHandler, "handle-read", G_CALLBACK(&SimHidDevice::onRead), this);
    g_signal_connect(ioctlHandler, "client-connected", G_CALLBACK(&SimHidDevice::onConnected), this);
}

SimHidDevice::~SimHidDevice()
{
    // Disconnecting before the unref means that no later signal calls into this destroyed object,
    // even if another reference keeps the handler alive.
    g_signal_handlers_disconnect_by_data(ioctlHandler, this);
    g_object_unref(ioctlHandler);
}

int SimHidDevice::openHandles() const
{
    // The pty is copied under the lock and the /proc scan runs without it; the copy keeps the pty
    // alive if connectNode() replaces it meanwhile.
    std::shared_ptr<SimPty> current;
    {
        QMutexLocker lock(&mutex);
        current = line;
    }
    // No node has been connected yet, so nothing can be open.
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
    // One matching link is this process's own end of the pty, e.g. three matching links mean two
    // open handles.
    return count - 1;
}

// Counts client-connected signals, so unlike openHandles() it never goes down.
int SimHidDevice::opens() const
{
    QMutexLocker lock(&mutex);
    return openCount;
}

void SimHidDevice::connectNode(const QString &newNode, std::shared_ptr<SimPty> newLine,
                               std::function<void()> pulledOut)
{
    {
        QMutexLocker lock(&mutex);
        // Both are replaced under one lock, so onEarlierNode() and openHandles() see the new node
        // and its pty together.
        line = newLine;
        node = newNode;
    }
    SimHidModel::Link link;
    // The model drives the pty: raise() when an input report is queued, lower() when one is taken,
    // hangUp() when it hangs up; each lambda shares ownership of the pty.
    link.inputQueued = [newLine] { newLine->raise(); };
    link.inputTaken = [newLine] { newLine->lower(); };
    link.hungUp = [newLine] { newLine->hangUp(); };
    link.leftBus = std::move(pulledOut);
    hid.connect(std::move(link));
}

// Only the model is told; node and line are kept, so calls on this node still pass
// onEarlierNode().
void SimHidDevice::disconnectNode()
{
    hid.disconnect();
}

// Returning TRUE claims the call; finish() completes it, either at once or after a delay.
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

// This runs on umockdev's worker thread, so the count changes under the mutex that opens() reads.
void SimHidDevice::onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *self)
{
    auto *device = static_cast<SimHidDevice *>(self);
    QMutexLocker lock(&device->mutex);
    ++device->openCount;
}

// A client whose node path differs from the node last connected holds an earlier node of this
// device; after a replug, a handle on the old path gets ENODEV.
bool SimHidDevice::onEarlierNode(UMockdevIoctlClient *client) const
{
    const QString clientNode = QString::fromUtf8(umockdev_ioctl_client_get_devnode(client));
    QMutexLocker lock(&mutex);
    return clientNode != node;
}

void SimHidDevice::handleIoctl(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);

    // Checked first, so a handle on an earlier node never reaches the model.
    if (onEarlierNode(client)) {
        finish(client, -1, ENODEV, 0);
        return;
    }

    // Feature ioctls come before the isGone() check: exchange() reaches the model and completes
    // with the model's own outcome and error.
    if (isFeatureRequest(request, SetFeatureNumber)) {
        // _IOC_SIZE gives the buffer length carried in the request, e.g. 9 for HIDIOCSFEATURE(9).
        exchange(client, SimHidExchange::SetFeature, int(_IOC_SIZE(request)));
        return;
    }
    if (isFeatureRequest(request, GetFeatureNumber)) {
        exchange(client, SimHidExchange::GetFeature, int(_IOC_SIZE(request)));
        return;
    }
    // The remaining ioctls only read the descriptor, and a gone device refuses them with ENODEV.
    if (isGone()) {
        finish(client, -1, ENODEV, 0);
        return;
    }

    const QByteArray descriptor = hid.reportDescriptor();
    GError *error = nullptr;
    if (request == HIDIOCGRDESCSIZE) {
        // Writing into the resolved copy of the caller's int is what reaches the caller on
        // completion; an unresolvable pointer gives EFAULT.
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
        // A requested size above HID_MAX_DESCRIPTOR_SIZE - 1 is refused with EINVAL before
        // anything is copied.
        if (wanted->size > HID_MAX_DESCRIPTOR_SIZE - 1) {
            g_object_unref(data);
            finish(client, -1, EINVAL, 0);
            return;
        }
        // Like the kernel: as much of the descriptor as was asked for.
        const int copied = std::min(int(wanted->size), int(descriptor.size()));
        // Only the copied bytes are written, so the rest of value keeps what the caller's buffer
        // held.
        std::memcpy(wanted->value, descriptor.constData(), std::size_t(copied));
        g_object_unref(data);
        finish(client, 0, 0, 0);
        return;
    }
    // Any other ioctl is refused with ENOTTY.
    finish(client, -1, ENOTTY, 0);
}

void SimHidDevice::exchange(UMockdevIoctlClient *client, SimHidExchange::Kind kind, int length)
{
    // hidraw refuses a report without at least the id and one byte before
    // the device hears of it (the ioctl's 14-bit size never passes its
    // upper limit, HID_MAX_BUFFER_SIZE).
    if (length < MinFeatureLength) {
        // A request that is too short answers ENODEV on a gone device and EINVAL otherwise, e.g.
        // HIDIOCGFEATURE(1) on a present device gives EINVAL.
        finish(client, -1, hid.isGone() ? ENODEV : EINVAL, 0);
        return;
    }
    GError *error = nullptr;
    // resolve() hands us a reference of our own; the client's argument keeps
    // another until completion.
    UMockdevIoctlData *buffer =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, std::size_t(length), &error);
    if (!buffer) {
        g_clear_error(&error);
        finish(client, -1, EFAULT, 0);
        return;
    }
    // bytes copies the caller's whole buffer; a get uses only its first byte, the report id.
    const QByteArray bytes(reinterpret_cast<const char *>(buffer->data), length);
    SimHidModel::Outcome outcome;
    long result = -1;
    if (kind == SimHidExchange::SetFeature) {
        outcome = hid.setFeature(bytes);
        // A set returns the full length, e.g. 9 for HIDIOCSFEATURE(9), unless the model reports an
        // error.
        result = length;
    } else {
        // The model is asked for the report named by the first byte, within length bytes.
        outcome = hid.getFeature(quint8(bytes.at(0)), length);
        // Written here, before completion: see the header.
        std::memcpy(buffer->data, outcome.answer.constData(), std::size_t(outcome.answer.size()));
        // A get returns the size of the model's answer.
        result = outcome.answer.size();
    }
    g_object_unref(buffer);
    // With an error the call returns -1 and that errno; either way, the model's delayMs defers
    // completion.
    finish(client, outcome.error ? -1 : result, outcome.error, outcome.delayMs);
}

void SimHidDevice::handleRead(UMockdevIoctlClient *client)
{
    // hidraw's read on a node whose device has gone.
    if (onEarlierNode(client)) {
        finish(client, -1, EIO, 0);
        return;
    }
    // For read() the argument is the caller's buffer itself, and its data_len is the size that was
    // asked for.
    UMockdevIoctlData *buffer = umockdev_ioctl_client_get_arg(client);
    QByteArray report;
    if (!hid.takeInputReport(report)) {
        // Nothing waits: poll() said so too, unless the caller did not ask.
        finish(client, -1, hid.isGone() ? EIO : EAGAIN, 0);
        return;
    }
    // hidraw cuts a report to the reader's buffer.
    const int length = std::min(int(report.size()), buffer->data_len);
    std::memcpy(buffer->data, report.constData(), std::size_t(length));
    // The result is the number of bytes copied: a 65-byte report read into a 64-byte buffer
    // returns 64 and loses its last byte.
    finish(client, length, 0, 0);
}

void SimHidDevice::finish(UMockdevIoctlClient *client, long result, int error, int delayMs)
{
    // With no delay the call completes at once, on the handler's thread.
    if (delayMs <= 0) {
        umockdev_ioctl_client_complete(client, result, error);
        return;
    }
    // Otherwise a one-shot timeout completes the call later, so the handler thread never sleeps;
    // the record holds its own client reference until completeLater() drops it.
    GSource *source = g_timeout_source_new(guint(delayMs));
    g_source_set_callback(source, completeLater,
                          new DelayedCompletion{static_cast<UMockdevIoctlClient *>(g_object_ref(client)), result, error},
                          nullptr);
    // The source goes on the calling thread's default context, so it fires only while that context
    // is iterated.
    g_source_attach(source, g_main_context_get_thread_default());
    // The context keeps the source alive, so this reference is no longer needed.
    g_source_unref(source);
}
