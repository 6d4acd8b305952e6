// SPDX-License-Identifier: MIT
#include "simusbipmachine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// The polling step shared by every wait loop in this file.
constexpr int StepMs = 20;
constexpr int PortFreeMs = 5000;

// A missing or unreadable file gives an empty string. Whitespace such as a sysfs file's trailing
// newline is trimmed.
QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

} // namespace

SimUsbipMachine::SimUsbipMachine()
    : log(std::make_shared<SimUsbLog>())
    , keyboardUsb(SimUsbDescription::keyboard(), nullptr, log)
    , keyboardDevice(keyboardUsb)
{
    busThread.setObjectName(QStringLiteral("usbip bus"));
    // The bus thread runs before any controller exists, so makeController can move the model onto
    // it.
    busThread.start();
    busAnchor.moveToThread(&busThread);
    first = makeController(log);
}

SimUsbipMachine::~SimUsbipMachine()
{
    // No switch may run while the devices go: the bus thread ends first,
    // handing the models' timers back to this thread.
    QThread *here = QThread::currentThread();
    // moveToThread may only be called from the thread an object lives in. The models are therefore
    // moved back by running on busAnchor, and this call blocks until that is done.
    QMetaObject::invokeMethod(
        &busAnchor,
        [this, here] {
            for (SimUsbipController *controller : {first.get(), second.get()}) {
                if (controller)
                    controller->model().moveToThread(here);
            }
        },
        Qt::BlockingQueuedConnection);
    busThread.quit();
    busThread.wait();
    // The second controller goes before the first; each controller's destructor unplugs its
    // devices.
    second.reset();
    first.reset();
    keyboardDevice.unplug();
    for (Other &other : others)
        other.device->unplug();
}

std::unique_ptr<SimUsbipController> SimUsbipMachine::makeController(std::shared_ptr<SimUsbLog> controllerLog)
{
    auto controller = std::make_unique<SimUsbipController>(*this, std::move(controllerLog));
    // The model and its timers live on busThread, which is why mode switches run there.
    controller->model().moveToThread(&busThread);
    return controller;
}

SimUsbipController &SimUsbipMachine::secondController()
{
    // Made once, on the first call, with its own log rather than the machine's.
    if (!second)
        second = makeController(std::make_shared<SimUsbLog>());
    return *second;
}

QString SimUsbipMachine::problem() const
{
    // A missing vhci layout outranks any attach error recorded earlier.
    if (!vhciLayout.isPresent())
        return vhciLayout.problem();
    std::lock_guard<std::mutex> lock(mutex);
    return lastProblem;
}

bool SimUsbipMachine::attach(SimUsbipDevice &device, int bus, int port)
{
    QString error;
    // Buses count from 0 and ports from 1: with 8 ports per bus, port 0 or port 9 is refused
    // before any attach.
    if (!vhciLayout.isPresent() || bus < 0 || bus >= vhciLayout.busCount() || port < 1
        || port > vhciLayout.portsPerBus()) {
        std::lock_guard<std::mutex> lock(mutex);
        lastProblem = vhciLayout.isPresent() ? QStringLiteral("no port %1 on vhci bus %2").arg(port).arg(bus)
                                             : vhciLayout.problem();
        return false;
    }
    // The port's last device may still be on its way out of sysfs: a new
    // one must not be taken for it.
    QElapsedTimer clock;
    clock.start();
    // After PortFreeMs it goes ahead anyway, and SimUsbipDevice::plugIn still retries on EBUSY.
    while (!vhciLayout.devicePath(bus, port).isEmpty() && clock.elapsed() < PortFreeMs)
        QThread::msleep(StepMs);
    if (!device.plugIn(vhciLayout, bus, port, &error)) {
        std::lock_guard<std::mutex> lock(mutex);
        lastProblem = error;
        return false;
    }
    return true;
}

bool SimUsbipMachine::plugInKeyboard(int bus, int port)
{
    if (!attach(keyboardDevice, bus, port))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    keyboardPlace = {bus, port};
    return true;
}

void SimUsbipMachine::unplugKeyboard()
{
    keyboardDevice.unplug();
    std::lock_guard<std::mutex> lock(mutex);
    keyboardPlace = Place();
}

SimUsbModel *SimUsbipMachine::plugInDevice(const SimUsbDescription &description, std::unique_ptr<SimHidModel> hid,
                                           int bus, int port)
{
    // The members are destroyed device first, then usb, then hid, the reverse of how each refers
    // to the one before it.
    Other other;
    other.hid = std::move(hid);
    other.usb = std::make_unique<SimUsbModel>(description, other.hid.get(), log);
    other.device = std::make_unique<SimUsbipDevice>(*other.usb);
    // On failure, other is dropped here and its device's destructor unplugs it.
    if (!attach(*other.device, bus, port))
        return nullptr;
    others.push_back(std::move(other));
    // Each model sits behind a unique_ptr, so the returned pointer stays valid when others grows.
    return others.back().usb.get();
}

QString SimUsbipMachine::keyboardName() const
{
    return keyboardDevice.isPlugged() ? keyboardDevice.name() : QString();
}

bool SimUsbipMachine::waitFor(const std::function<Place()> &where, bool hidraw, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // The place too may still be to come: a bootloader on its way back.
        const Place place = where();
        const QString path = place.bus >= 0 ? vhciLayout.devicePath(place.bus, place.port) : QString();
        // Configured means bConfigurationValue reads 1. A missing file reads as empty and so
        // counts as not yet configured.
        if (!path.isEmpty() && readLine(path + QStringLiteral("/bConfigurationValue")) == QLatin1String("1")) {
            const QString node = hidraw ? hidrawOf(place) : QString();
            // udev gets whatever time is left, at least 20 ms: being ready after 1200 of 5000 ms
            // leaves 3800.
            if (!hidraw || (!node.isEmpty() && QFileInfo::exists(node)))
                return settleUdev(int(std::max<qint64>(StepMs, timeoutMs - clock.elapsed())));
        }
        QThread::msleep(StepMs);
    }
    return false;
}

bool SimUsbipMachine::waitForPort(int bus, int port, bool hidraw, int timeoutMs)
{
    return waitFor([bus, port] { return Place{bus, port}; }, hidraw, timeoutMs);
}

bool SimUsbipMachine::waitForKeyboard(int timeoutMs)
{
    return waitFor(
        [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return keyboardPlace;
        },
        true, timeoutMs);
}

bool SimUsbipMachine::waitForRemoval(const Place &place, int timeoutMs)
{
    // A place with no bus has nothing to wait for.
    if (place.bus < 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (!vhciLayout.devicePath(place.bus, place.port).isEmpty()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(StepMs);
    }
    return true;
}

QString SimUsbipMachine::hidrawOf(const Place &place) const
{
    // <device>/<device>:1.0/<hid device>/hidraw/hidrawN
    const QString path = vhciLayout.devicePath(place.bus, place.port);
    if (path.isEmpty())
        return QString();
    // For device 1-1 the interface directory is 1-1/1-1:1.0, interface 0 of configuration 1. Its
    // HID children are the entries starting with 0003:.
    const QDir interface(path + QLatin1Char('/') + QFileInfo(path).fileName() + QStringLiteral(":1.0"));
    for (const QString &hid : interface.entryList({QStringLiteral("0003:*")}, QDir::Dirs)) {
        const QDir nodes(interface.filePath(hid) + QStringLiteral("/hidraw"));
        const QStringList found = nodes.entryList({QStringLiteral("hidraw*")}, QDir::Dirs);
        if (!found.isEmpty())
            return QStringLiteral("/dev/") + found.first();
    }
    return QString();
}

QString SimUsbipMachine::usbfsOf(const Place &place) const
{
    const QString path = place.bus >= 0 ? vhciLayout.devicePath(place.bus, place.port) : QString();
    if (path.isEmpty())
        return QString();
    // Bus and device numbers are zero-padded to three digits: busnum 1 and devnum 5 give
    // /dev/bus/usb/001/005.
    return QStringLiteral("/dev/bus/usb/%1/%2")
        .arg(readLine(path + QStringLiteral("/busnum")).toInt(), 3, 10, QLatin1Char('0'))
        .arg(readLine(path + QStringLiteral("/devnum")).toInt(), 3, 10, QLatin1Char('0'));
}

bool SimUsbipMachine::settleUdev(int timeoutMs)
{
    // Without udevd (no control socket) there is nothing to wait for.
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control")))
        return true;
    QProcess settle;
    settle.start(QStringLiteral("udevadm"),
                 {QStringLiteral("settle"), QStringLiteral("--timeout=%1").arg(std::max(1, timeoutMs / 1000))});
    if (!settle.waitForFinished(timeoutMs + 1000)) {
        // A settle that overruns is killed and reaped, and it counts as not settled.
        settle.kill();
        settle.waitForFinished(1000);
        return false;
    }
    return settle.exitStatus() == QProcess::NormalExit && settle.exitCode() == 0;
}
