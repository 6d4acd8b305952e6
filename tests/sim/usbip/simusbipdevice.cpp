// SPDX-License-Identifier: MIT
#include "simusbipdevice.h"
#include "simhidmodel.h"
#include "simusbipwire.h"
#include "simvhci.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <set>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Counts from the steady clock's epoch, so the values only compare with one another and not with
// wall time.
qint64 nanoseconds(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// With 20 ms steps, an attach refused with EBUSY is tried about 150 times before giving up.
constexpr int AttachRetryMs = 3000;
constexpr int AttachRetryStepMs = 20;
// The longest time serve sleeps in poll when neither a report nor a delayed reply is due.
constexpr int IdlePollMs = 200;

// Reads exactly length bytes and retries after signals. End of stream (read gives 0) or an error
// before then returns false.
bool readFull(int fd, void *buffer, std::size_t length)
{
    auto *bytes = static_cast<char *>(buffer);
    while (length > 0) {
        const ssize_t got = ::read(fd, bytes, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= std::size_t(got);
    }
    return true;
}

bool writeFull(int fd, const QByteArray &data)
{
    const char *bytes = data.constData();
    std::size_t length = std::size_t(data.size());
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a socket the kernel has closed into an error return rather
        // than SIGPIPE.
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= std::size_t(sent);
    }
    return true;
}

} // namespace

// Shared by the device and its serve thread. The HID callbacks hold it only weakly, so a report
// queued after the session is gone pokes nothing.
struct SimUsbipDevice::Session
{
    int socket = -1;
    int wake = -1;
    std::atomic<bool> stop{false};
    std::atomic<bool> leftBus{false};   // the model vanished
    std::atomic<bool> ended{false};     // the thread is done: the socket is closed
    QString name;

    ~Session()
    {
        if (socket >= 0)
            ::close(socket);
        if (wake >= 0)
            ::close(wake);
    }
    void poke() const
    {
        const quint64 one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
            // A full counter still wakes the thread.
        }
    }
};

SimUsbipDevice::SimUsbipDevice(SimUsbModel &model)
    : usb(model)
{
}

SimUsbipDevice::~SimUsbipDevice()
{
    unplug();
}

bool SimUsbipDevice::plugIn(const SimVhci &vhci, int bus, int port, QString *error)
{
    // Ends any earlier session and its thread first, so at most one serve thread runs per device.
    unplug();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        if (error)
            *error = QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // If anything below fails, dropping the last reference to session closes pair[0] and the
    // eventfd in its destructor.
    auto session = std::make_shared<Session>();
    session->socket = pair[0];
    session->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    session->name = vhci.deviceName(bus, port);

    // A fresh device: unconfigured until the kernel configures it.
    usb.reset();
    if (SimHidModel *hid = usb.hid()) {
        std::weak_ptr<Session> weak = session;
        SimHidModel::Link link;
        link.inputQueued = [weak] {
            if (auto s = weak.lock())
                s->poke();
        };
        link.leftBus = [weak] {
            if (auto s = weak.lock())
                s->leftBus = true;
        };
        hid->connect(std::move(link));
    }

    // The devid carries the bus number in the high 16 bits and the port in the low ones: bus
    // number 3 and port 2 give 0x30002.
    const unsigned int devid = unsigned(vhci.busNumber(bus)) << 16 | unsigned(port);
    const int speed = SimVhci::speedOf(usb.description().speedMbps);
    bool attached = false;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(AttachRetryMs);
    for (;;) {
        attached = vhci.attach(bus, port, pair[1], devid, speed, error);
        // Only EBUSY is retried, for at most AttachRetryMs. Any other failure, or reaching the
        // deadline, ends the loop with attached false.
        if (attached || errno != EBUSY || Clock::now() >= giveUp)
            break;
        // The port's last device is still being taken down.
        std::this_thread::sleep_for(std::chrono::milliseconds(AttachRetryStepMs));
    }
    ::close(pair[1]);   // the kernel holds its own reference
    if (!attached) {
        if (SimHidModel *hid = usb.hid())
            hid->disconnect();
        return false;
    }
    // Name, session and thread are published under the same lock that isPlugged, name and unplug
    // use to read them.
    std::lock_guard<std::mutex> lock(mutex);
    deviceName = session->name;
    current = session;
    worker = std::thread(&SimUsbipDevice::serve, this, session);
    return true;
}

void SimUsbipDevice::unplug()
{
    std::shared_ptr<Session> session;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Session and thread are taken out under the lock but joined after it is released. serve
        // locks the same mutex to record deliveries, so holding it here would block the join
        // forever.
        session = std::move(current);
        thread = std::move(worker);
    }
    if (!session)
        return;
    // Setting stop alone does not reach serve while it sits in poll; the poke on the eventfd wakes
    // it at once.
    session->stop = true;
    session->poke();
    if (thread.joinable())
        thread.join();
    if (SimHidModel *hid = usb.hid())
        hid->disconnect();
}

bool SimUsbipDevice::isPlugged() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // ended turns true when serve returns by itself, for example after the kernel closes the
    // connection. A device the kernel dropped therefore reads as unplugged before unplug is
    // called.
    return current && !current->ended;
}

QVector<SimUsbipDevice::Delivery> SimUsbipDevice::inputDeliveries() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return deliveries;
}

QString SimUsbipDevice::name() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return deviceName;
}

void SimUsbipDevice::serve(std::shared_ptr<Session> session)
{
    struct InRequest
    {
        std::uint32_t seqnum;
        int length;
        Clock::time_point asked;
    };
    struct Delayed
    {
        Clock::time_point due;
        std::uint32_t seqnum;
        QByteArray reply;
        SimUsbRequest request;
    };

    // Only the first interface is read. IN endpoints are those with bit 7 of the address set,
    // stored by number, so 0x81 becomes 1. The interval is at least 1 ms.
    SimHidModel *hid = usb.hid();
    const SimUsbDescription &description = usb.description();
    QVector<quint8> inEndpoints;
    int intervalMs = 1;
    if (!description.interfaces.isEmpty()) {
        for (quint8 address : description.interfaces.first().endpoints) {
            if (address & 0x80)
                inEndpoints.append(address & 0x7F);
        }
        intervalMs = std::max<int>(1, description.interfaces.first().intervalMs);
    }
    const auto interval = std::chrono::milliseconds(intervalMs);

    // polls holds interrupt-IN submits waiting for a report, oldest first. unanswered holds
    // control submits the model left pending. delayed holds replies kept back until their due
    // time.
    std::deque<InRequest> polls;
    std::set<std::uint32_t> unanswered;
    std::vector<Delayed> delayed;
    Clock::time_point nextReport = Clock::now();
    bool polled = false;
    bool alive = true;

    auto inputAvailable = [&] {
        return hid && (hid->waitingInputReports() > 0 || !hid->steadyInputReport().isEmpty());
    };

    while (alive && !session->stop) {
        const Clock::time_point now = Clock::now();
        // The sleep ends at the earliest of 200 ms, the next report slot (only when a poll waits
        // and input exists) and any delayed reply. A time already past gives a timeout of 0: a
        // nextReport 3 ms ago makes poll return at once.
        Clock::time_point wakeAt = now + std::chrono::milliseconds(IdlePollMs);
        if (!polls.empty() && inputAvailable())
            wakeAt = std::min(wakeAt, nextReport);
        for (const Delayed &entry : delayed)
            wakeAt = std::min(wakeAt, entry.due);
        const int timeout = int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count()));

        pollfd fds[2] = {{session->socket, POLLIN, 0}, {session->wake, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            // Reading the eventfd resets its counter however many pokes came, so the next poll
            // blocks again.
            quint64 count = 0;
            if (::read(session->wake, &count, sizeof count) < 0) {
                // Nothing to clear.
            }
        }
        if (session->stop)
            break;

        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::uint8_t header[SimUsbipCommand::HeaderSize];
            SimUsbipCommand command;
            // A short read or a header that fails to parse ends the session, and the socket close
            // below then unplugs the device.
            if (!readFull(session->socket, header, sizeof header) || !command.parse(header)) {
                alive = false;  // the kernel let go of the device
                break;
            }
            if (command.kind == SimUsbipCommand::Submit) {
                QByteArray out;
                // OUT submits carry their data right after the header, and it must be consumed
                // before the next header can be read.
                if (!command.isIn() && command.bufferLength > 0) {
                    out.resize(command.bufferLength);
                    if (!readFull(session->socket, out.data(), std::size_t(out.size()))) {
                        alive = false;
                        break;
                    }
                }
                if (command.endpoint == 0) {
                    SimUsbRequest request;
                    request.kind = SimUsbRequest::Control;
                    request.node = session->name;
                    // The 8-byte setup packet holds the request type, the request, then
                    // little-endian value, index and length at offsets 2, 4 and 6.
                    request.requestType = command.setup[0];
                    request.request = command.setup[1];
                    request.value = qFromLittleEndian<quint16>(command.setup.data() + 2);
                    request.index = qFromLittleEndian<quint16>(command.setup.data() + 4);
                    request.length = qFromLittleEndian<quint16>(command.setup.data() + 6);
                    // The model sees at most wLength bytes of OUT data.
                    const SimUsbModel::Reply reply = usb.control(request, out.left(request.length));
                    if (session->leftBus) {
                        // Gone with this request. A host controller fails a
                        // transfer to a pulled device at once; vhci would
                        // keep it until its time-out, and the kernel the
                        // device until then.
                        writeFull(session->socket, simUsbipSubmitReply(command.seqnum, -EPROTO, 0, QByteArray()));
                        break;
                    }
                    QByteArray message;
                    // No reply is written. The seqnum is kept so that a later unlink for it finds
                    // it.
                    if (reply.status == SimUsbModel::Reply::Pending) {
                        unanswered.insert(command.seqnum);
                        usb.answered(request);
                        continue;
                    }
                    if (reply.status == SimUsbModel::Reply::Done) {
                        // IN data is cut to the host's buffer: a 64-byte reply to an 8-byte buffer
                        // sends 8 bytes and reports 8. For OUT the actual length is the model's,
                        // capped at the buffer size.
                        const QByteArray data = command.isIn() ? reply.data.left(command.bufferLength) : QByteArray();
                        const int actual = command.isIn() ? data.size() : std::min(reply.actualLength, command.bufferLength);
                        message = simUsbipSubmitReply(command.seqnum, 0, actual, data);
                    } else {
                        // Anything but Done is answered with -EPIPE, a stall.
                        message = simUsbipSubmitReply(command.seqnum, -EPIPE, 0, QByteArray());
                    }
                    if (reply.delayMs > 0) {
                        // The reply is built now but held until it is due. answered is called only
                        // when the reply is actually written, in the loop below.
                        delayed.push_back({Clock::now() + std::chrono::milliseconds(reply.delayMs), command.seqnum,
                                           message, request});
                        continue;
                    }
                    if (!writeFull(session->socket, message)) {
                        alive = false;
                        break;
                    }
                    usb.answered(request);
                } else if (command.isIn() && inEndpoints.contains(quint8(command.endpoint))) {
                    if (!polled) {
                        polled = true;
                        usb.interruptPolled();
                    }
                    polls.push_back({command.seqnum, command.bufferLength, Clock::now()});
                } else if (!writeFull(session->socket, simUsbipSubmitReply(command.seqnum, -EPIPE, 0, QByteArray()))) {
                    alive = false;
                    break;
                }
            } else {
                // Unlink: cancel the submit if it is still ours to answer.
                bool found = unanswered.erase(command.unlinkSeqnum) > 0;
                // The unlinked seqnum is looked for in all three queues. If it is found in any, it
                // is dropped there and the reply carries -ECONNRESET; otherwise the status is 0.
                const auto poll = std::find_if(polls.begin(), polls.end(), [&](const InRequest &entry) {
                    return entry.seqnum == command.unlinkSeqnum;
                });
                if (poll != polls.end()) {
                    polls.erase(poll);
                    found = true;
                }
                const auto late = std::find_if(delayed.begin(), delayed.end(), [&](const Delayed &entry) {
                    return entry.seqnum == command.unlinkSeqnum;
                });
                if (late != delayed.end()) {
                    delayed.erase(late);
                    found = true;
                }
                if (!writeFull(session->socket, simUsbipUnlinkReply(command.seqnum, found ? -ECONNRESET : 0))) {
                    alive = false;
                    break;
                }
            }
        }

        const Clock::time_point later = Clock::now();
        // Every reply whose time has come is sent in this pass. The break only leaves this loop,
        // hence the alive check after it.
        for (auto it = delayed.begin(); it != delayed.end();) {
            if (it->due > later) {
                ++it;
                continue;
            }
            if (!writeFull(session->socket, it->reply)) {
                alive = false;
                break;
            }
            usb.answered(it->request);
            it = delayed.erase(it);
        }
        if (!alive)
            break;
        // At most one poll is answered per pass, and only once its report slot has come.
        if (!polls.empty() && hid && later >= nextReport) {
            QByteArray report;
            // A queued report goes first and the steady report fills in. If both are empty, the
            // poll stays queued.
            if (!hid->takeInputReport(report))
                report = hid->steadyInputReport();
            if (!report.isEmpty()) {
                const InRequest request = polls.front();
                polls.pop_front();
                const QByteArray data = report.left(request.length);
                if (!writeFull(session->socket, simUsbipSubmitReply(request.seqnum, 0, data.size(), data))) {
                    alive = false;
                    break;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Recorded under the lock because inputDeliveries reads the list from other
                    // threads.
                    deliveries.append({nanoseconds(request.asked), nanoseconds(later)});
                }
                // Steady: one interval after this one was due, unless the
                // host came back later than that.
                nextReport += interval;
                // With an 8 ms interval: due at 100 and sent at 101, the next is due at 108. If
                // the next poll only comes at 130, 108 is behind, so the one after becomes due at
                // 138.
                if (nextReport < later)
                    nextReport = later + interval;
            }
        }
    }
    // Closing our end unplugs the device.
    ::close(session->socket);
    // Set to -1 so the Session destructor does not close the descriptor a second time.
    session->socket = -1;
    // Set last, after the close, so isPlugged turns false only once the socket is shut.
    session->ended = true;
}
