// SPDX-License-Identifier: MIT
#include "demomachine.h"
#include "demolog.h"

#include <QMutexLocker>

namespace {

using Identity = SimController::Identity;

constexpr int TickMs = 50;
// The controller leaves the bus only once the updater is done with its USB
// node. A node unplugged in the middle of a transfer answers nothing at all
// in the simulation, where the kernel would fail the call, and libusb would
// wait for it forever; with the updater in another process that can happen.
constexpr int UsbQuietMs = 250;
// A real controller takes a moment to restart after its bootloader closes.
constexpr int RestartDelayMs = 800;

constexpr quint8 CloseCommand = 0xA9;

// The image keeps a tag and its version just below the end of its code
// (see tools/fwgen); a flash without them keeps the old version.
constexpr int VersionTagOffset = 0xB3F0;
constexpr int VersionOffset = VersionTagOffset + 4;
constexpr char VersionTag[] = "VRLN";

bool closesSession(const SimHidExchange &exchange)
{
    return exchange.kind == SimHidExchange::SetFeature && !exchange.failed() && exchange.report.size() > 1
        && quint8(exchange.report.at(1)) == CloseCommand;
}

} // namespace

DemoMachine::DemoMachine(quint8 firmwareVersion, int exchangeLatencyMs)
    : tree(testbed)
    , controller(testbed, controllerLog)
    , version(firmwareVersion)
{
    const QString first = tree.addBus(1);
    controllerHub = tree.addBus(2);
    tree.addDevice(first, 1, SimUsbTree::keyboard());
    controller.bootloader().setLatency(exchangeLatencyMs);
    plugInNormalMode();

    sinceLastRequest.start();
    connect(&ticker, &QTimer::timeout, this, &DemoMachine::tick);
    ticker.start(TickMs);
    tick();
}

DemoMachine::~DemoMachine() = default;

QString DemoMachine::versionText(quint8 version)
{
    return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

int DemoMachine::versionReads()
{
    QMutexLocker lock(&reportLock);
    return reportsSent - controller.hid(Identity::NormalMode).waitingInputReports();
}

int DemoMachine::bootloaderExchanges()
{
    return controller.bootloader().exchanges().size();
}

void DemoMachine::plugInNormalMode()
{
    controller.plugIn(Identity::NormalMode, controllerHub, controllerPort);
    // Our own mode switch instead of the simulation's immediate one.
    controller.usb(Identity::NormalMode)->setRequestHook([this](const SimUsbRequest &request) {
        if (request.isStringRequest(SimController::ChipStringIndex, SimController::ChipLanguage))
            chipAsked.storeRelease(1);
    });
}

bool DemoMachine::usbQuiet()
{
    const int logged = controllerLog->requests().size();
    if (logged != loggedRequests) {
        loggedRequests = logged;
        sinceLastRequest.restart();
    }
    return sinceLastRequest.elapsed() >= UsbQuietMs;
}

void DemoMachine::tick()
{
    const bool quiet = usbQuiet();
    if (switchPending)
        return;

    if (controller.isPlugged(Identity::NormalMode)) {
        // The status poll reads one report a second and would otherwise
        // wait four seconds for it.
        QMutexLocker lock(&reportLock);
        if (controller.hid(Identity::NormalMode).waitingInputReports() == 0) {
            controller.sendVersionReport(version);
            ++reportsSent;
        }
        lock.unlock();
        if (chipAsked.loadAcquire() && quiet)
            leaveNormalMode();
        return;
    }

    if (!controller.isPlugged(Identity::Bootloader))
        return;
    const QVector<SimHidExchange> exchanges = controller.bootloader().exchanges();
    if (exchanges.size() == handledExchanges)
        return;
    handledExchanges = exchanges.size();
    if (closesSession(exchanges.last()) && !controller.bootloader().isSessionOpen()) {
        switchPending = true;
        QTimer::singleShot(RestartDelayMs, this, &DemoMachine::restartInNormalMode);
    }
}

void DemoMachine::leaveNormalMode()
{
    chipAsked.storeRelease(0);
    {
        // Reports still waiting go with the device: nobody read them.
        QMutexLocker lock(&reportLock);
        reportsSent -= controller.hid(Identity::NormalMode).waitingInputReports();
        controller.unplug(Identity::NormalMode);
    }
    say(QStringLiteral("the controller switches to its bootloader"));
    switchPending = true;
    QTimer::singleShot(SimController::DefaultReturnDelayMs, this, [this] {
        controller.plugIn(Identity::Bootloader, controllerHub, controllerPort);
        switchPending = false;
    });
}

void DemoMachine::restartInNormalMode()
{
    if (!usbQuiet()) {
        QTimer::singleShot(TickMs, this, &DemoMachine::restartInNormalMode);
        return;
    }
    const QByteArray flash = controller.bootloader().flash();
    if (flash.mid(VersionTagOffset, 4) == QByteArray(VersionTag))
        version = quint8(flash.at(VersionOffset));
    controller.unplug(Identity::Bootloader);
    plugInNormalMode();
    switchPending = false;
    say(QStringLiteral("the controller restarts with firmware %1").arg(versionText(version)));
}
