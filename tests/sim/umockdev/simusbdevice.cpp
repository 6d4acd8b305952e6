// SPDX-License-Identifier: MIT
#include "simusbdevice.h"
#include "simtestbed.h"

#include <umockdev.h>

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <QMutexLocker>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace {

// The setup packet of usb_ctrlrequest is 8 bytes, and every control URB buffer must start with it.
constexpr std::size_t SetupSize = sizeof(usb_ctrlrequest);
// usbfs's limit on one URB's buffer (USBFS_XFER_MAX) and, by default
// (usbfs_memory_mb), on the buffers of all URBs not yet reaped.
constexpr unsigned int MaxTransfer = UINT_MAX / 2 - 1000000;
// bytesInFlight() checks this limit against the buffer lengths of every URB still held, pending or
// completed.
constexpr qint64 MemoryLimit = 16 * 1024 * 1024;
// claimError() refuses claims on interfaces of these two classes, since a kernel driver owns them.
constexpr quint8 HidClass = 0x03;
constexpr quint8 HubClass = 0x09;

} // namespace

// Builds a model of its own from description; the log may be shared, so several devices can write
// into one log.
SimUsbDevice::SimUsbDevice(SimTestbed &testbed, const QString &node, const SimUsbDescription &description,
                           std::shared_ptr<SimUsbLog> log)
    : SimUsbDevice(testbed, node, std::make_unique<SimUsbModel>(description, nullptr, std::move(log)), nullptr)
{
}

// Borrows model, so ownModel stays null.
SimUsbDevice::SimUsbDevice(SimTestbed &testbed, const QString &node, SimUsbModel &model)
    : SimUsbDevice(testbed, node, nullptr, &model)
{
}

// ownModel is declared before usb, so it is already filled when usb binds to it; usb refers to the
// borrowed model when one is given.
SimUsbDevice::SimUsbDevice(SimTestbed &testbed, const QString &node, std::unique_ptr<SimUsbModel> own,
                           SimUsbModel *model)
    : testbed(testbed)
    , ownModel(std::move(own))
    , usb(model ? *model : *ownModel)
    , handler(umockdev_ioctl_base_new())
    , devnode(node)
{
    // The handler is connected before it is attached, so no ioctl can reach the node while nothing
    // answers it.
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&SimUsbDevice::onIoctl), this);
    testbed.attach(devnode, handler);
}

// The node is detached first, so no new ioctl arrives; only then are the signal and the held URBs
// released.
SimUsbDevice::~SimUsbDevice()
{
    testbed.detach(devnode);
    g_signal_handlers_disconnect_by_data(handler, this);
    {
        QMutexLocker lock(&mutex);
        // Each held URB carries the reference taken by umockdev_ioctl_data_resolve in submit();
        // URBs that were never reaped are released here.
        for (UMockdevIoctlData *urb : pending + completed)
            g_object_unref(urb);
        pending.clear();
        completed.clear();
    }
    g_object_unref(handler);
}

// The log may be shared with other devices (SimUsbTree passes one log to all), so entries are
// filtered by node.
QVector<SimUsbRequest> SimUsbDevice::requests() const
{
    QVector<SimUsbRequest> own;
    for (const SimUsbRequest &request : usb.log()->requests()) {
        if (request.node == devnode)
            own.append(request);
    }
    return own;
}

// self is the this that the constructor passed to g_signal_connect.
int SimUsbDevice::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    return static_cast<SimUsbDevice *>(self)->handleIoctl(client);
}

void SimUsbDevice::record(const SimUsbRequest &request)
{
    usb.log()->append(request);
}

void SimUsbDevice::pullOut()
{
    QMutexLocker lock(&mutex);
    // handleIoctl() reads this flag at the start of every ioctl; URBs already queued can still be
    // reaped until then.
    gone = true;
}

bool SimUsbDevice::handleIoctl(UMockdevIoctlClient *client)
{
    {
        QMutexLocker lock(&mutex);
        // The lock covers only the flag, so the model is never called with the mutex held.
        if (gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return true;
        }
    }
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    SimUsbRequest entry;
    entry.node = devnode;

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        entry.kind = SimUsbRequest::Capabilities;
        record(entry);
        // A capability word that cannot be resolved from the caller's memory is answered with
        // EFAULT.
        UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(quint32), nullptr);
        if (!caps) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return true;
        }
        // None of the optional capabilities: libusb then keeps to plain URBs.
        quint32 none = 0;
        std::memcpy(caps->data, &none, sizeof none);
        g_object_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        entry.kind = request == USBDEVFS_CLAIMINTERFACE ? SimUsbRequest::ClaimInterface
                                                        : SimUsbRequest::ReleaseInterface;
        UMockdevIoctlData *number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
        // When the argument cannot be read, the request is still recorded and answered, with
        // interfaceNumber left at its default.
        if (number) {
            std::memcpy(&entry.interfaceNumber, number->data, sizeof(unsigned int));
            g_object_unref(number);
        }
        // Only a claim consults claimError(); a release always succeeds. For example, claiming the
        // HID interface 0 of a keyboard yields -1 with EBUSY.
        if (request == USBDEVFS_CLAIMINTERFACE)
            entry.error = claimError(entry.interfaceNumber);
        record(entry);
        umockdev_ioctl_client_complete(client, entry.error ? -1 : 0, entry.error);
        return true;
    }
    case USBDEVFS_SUBMITURB:
        submit(client);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        // The blocking reap cannot wait on the shared worker thread; libusb
        // only uses the non-blocking one.
        reap(client);
        return true;
    case USBDEVFS_DISCARDURB:
        discard(client);
        return true;
    // ENOTTY is the errno for an ioctl the node does not know; the request number is logged so
    // tests can see what was tried.
    default:
        entry.kind = SimUsbRequest::Other;
        entry.ioctl = request;
        record(entry);
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

void SimUsbDevice::submit(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (!urbData) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    auto *urb = reinterpret_cast<usbdevfs_urb *>(urbData->data);
    // buffer_length is an int; a negative value turns huge once cast to unsigned, so the
    // MaxTransfer test rejects it as well.
    const int bufferLength = urb->buffer_length;
    // A control URB with buffer_length 4 is shorter than the 8-byte setup packet and gets EINVAL.
    if (unsigned(bufferLength) >= MaxTransfer
        || (urb->type == USBDEVFS_URB_TYPE_CONTROL && std::size_t(bufferLength) < SetupSize)) {
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    // Reaching the limit exactly is allowed; with 16 MiB already held, any positive length gets
    // ENOMEM.
    if (bytesInFlight() + bufferLength > MemoryLimit) {
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, ENOMEM);
        return;
    }
    // The URB's buffer field is a pointer into the caller's memory, so it is resolved at that
    // offset for bufferLength bytes; a zero length resolves nothing.
    UMockdevIoctlData *buffer = bufferLength > 0
        ? umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), std::size_t(bufferLength), nullptr)
        : nullptr;

    SimUsbRequest entry;
    entry.node = devnode;
    if (urb->type != USBDEVFS_URB_TYPE_CONTROL || !buffer || std::size_t(bufferLength) < SetupSize) {
        // Only the control endpoint exists here.
        entry.kind = SimUsbRequest::Other;
        entry.ioctl = USBDEVFS_SUBMITURB;
        record(entry);
        if (buffer)
            g_object_unref(buffer);
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, ENOENT);
        return;
    }

    usb_ctrlrequest setup;
    std::memcpy(&setup, buffer->data, SetupSize);
    // Example: buffer_length 72 leaves room 64, so a wLength of 64 passes and a wLength of 65 gets
    // EINVAL.
    const int room = bufferLength - int(SetupSize);
    if (qFromLittleEndian(setup.wLength) > room) {
        // usbfs takes the data stage whole or not at all: it cuts nothing.
        g_object_unref(buffer);
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    entry.kind = SimUsbRequest::Control;
    entry.requestType = setup.bRequestType;
    entry.request = setup.bRequest;
    entry.value = qFromLittleEndian(setup.wValue);
    entry.index = qFromLittleEndian(setup.wIndex);
    entry.length = qFromLittleEndian(setup.wLength);
    // Only host-to-device transfers carry a data stage: the wLength bytes after the setup packet.
    const QByteArray out = entry.isDeviceToHost()
        ? QByteArray()
        : QByteArray(reinterpret_cast<const char *>(buffer->data + SetupSize), entry.length);

    // The model is asked outside the lock, since a hook it runs may call back into this object.
    const SimUsbModel::Reply reply = usb.control(entry, out);
    {
        QMutexLocker lock(&mutex);
        if (reply.status == SimUsbModel::Reply::Pending) {
            // A pending URB keeps its reference until discard() moves it to completed.
            pending.append(urbData);
        } else {
            if (reply.status == SimUsbModel::Reply::Done) {
                // The model answers at most wLength, which fits.
                const QByteArray &data = reply.data;
                std::memcpy(buffer->data + SetupSize, data.constData(), std::size_t(data.size()));
                urb->status = 0;
                // For IN transfers the length is the number of bytes copied back; for OUT it is
                // whatever the model reports as accepted.
                urb->actual_length = entry.isDeviceToHost() ? data.size() : reply.actualLength;
            } else {
                // ENODEV passes through as -ENODEV; every other model error is reported as a
                // stall, -EPIPE.
                urb->status = reply.error == ENODEV ? -ENODEV : -EPIPE;
                urb->actual_length = 0;
            }
            completed.append(urbData);
        }
    }
    // Only the buffer's reference is dropped here; the URB's reference now belongs to pending or
    // completed.
    g_object_unref(buffer);
    // The submit ioctl succeeds even for a stalled transfer; the outcome reaches the caller only
    // through the URB's status at reap time.
    umockdev_ioctl_client_complete(client, 0, 0);
    // The model is told only after the URB is queued and the ioctl is complete.
    usb.answered(entry);
}

int SimUsbDevice::claimError(unsigned int interfaceNumber) const
{
    const QVector<SimUsbInterfaceDescription> &interfaces = usb.description().interfaces;
    // A number past the described interfaces gets ENOENT; with one interface, claiming interface 1
    // fails that way.
    if (interfaceNumber >= unsigned(interfaces.size()))
        return ENOENT;
    // A kernel binds usbhid to every HID interface and the hub driver to
    // every hub's; usbfs will not hand a bound interface to a program.
    const quint8 interfaceClass = interfaces.at(int(interfaceNumber)).interfaceClass;
    return interfaceClass == HidClass || interfaceClass == HubClass ? EBUSY : 0;
}

qint64 SimUsbDevice::bytesInFlight() const
{
    QMutexLocker lock(&mutex);
    qint64 bytes = 0;
    // Every held URB counts with its full buffer_length. submit() calls this outside its own
    // locked block, since the mutex is not taken twice.
    for (const UMockdevIoctlData *urbData : pending + completed)
        bytes += reinterpret_cast<const usbdevfs_urb *>(urbData->data)->buffer_length;
    return bytes;
}

void SimUsbDevice::reap(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *urbData = nullptr;
    {
        QMutexLocker lock(&mutex);
        // URBs are handed back first in, first out; an empty queue gives EAGAIN, as a non-blocking
        // reap does.
        if (!completed.isEmpty())
            urbData = completed.takeFirst();
    }
    if (!urbData) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *target = umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), nullptr);
    if (!target) {
        // When the target cannot be resolved, the URB is dropped together with its reference and
        // is not queued again.
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    // The caller's void* receives the URB's own address in the client, the pointer libusb
    // submitted.
    umockdev_ioctl_data_set_ptr(target, 0, urbData);
    g_object_unref(target);
    g_object_unref(urbData);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void SimUsbDevice::discard(UMockdevIoctlClient *client)
{
    // The argument is the caller's URB pointer itself.
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // The raw argument bytes are the client address, compared below with each pending URB's
    // client_addr.
    gulong address = 0;
    std::memcpy(&address, arg->data, sizeof address);

    SimUsbRequest entry;
    entry.node = devnode;
    entry.kind = SimUsbRequest::Discard;
    record(entry);

    QMutexLocker lock(&mutex);
    // Only pending URBs can be discarded; an address that is completed or unknown gets EINVAL.
    for (int i = 0; i < pending.size(); ++i) {
        if (pending[i]->client_addr != address)
            continue;
        UMockdevIoctlData *urbData = pending.takeAt(i);
        auto *urb = reinterpret_cast<usbdevfs_urb *>(urbData->data);
        // The status -ENOENT marks a cancelled URB, and it moves to completed so that a later reap
        // returns it.
        urb->status = -ENOENT;
        urb->actual_length = 0;
        completed.append(urbData);
        // The lock is released before the client is completed, matching the other paths.
        lock.unlock();
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    lock.unlock();
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}
