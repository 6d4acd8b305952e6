// SPDX-License-Identifier: MIT
#include "winemachine.h"

#include <QFile>
#include <QRegularExpression>

#include <linux/usb/ch9.h>

namespace {

// The driver's log is polled every 5 ms.
constexpr int RelayIntervalMs = 5;
constexpr int Buses = 2;
constexpr int PortsPerBus = 4;    // SimUsbTree::addBus

// rootHub(1) gives "ROOT1", the name the table and the driver's log lines use for bus 1's hub.
QString rootHub(int bus)
{
    return QStringLiteral("ROOT%1").arg(bus);
}

// What the device on a port answers to the chip string request, as the
// driver's table says it: every identity but the bootloader carries the
// chip string; the bootloader and the keyboard stall it.
QString chipAnswer(bool hasChipString)
{
    return hasChipString ? QStringLiteral("chip") : QStringLiteral("stall");
}

} // namespace

WineMachine::WineMachine(quint8 installedVersion)
    : sim(installedVersion)
{
    // The timer is connected here but started only by create(), so nothing is relayed before the
    // driver exists.
    QObject::connect(&logReader, &QTimer::timeout, [this] { relay(); });
}

WineMachine::~WineMachine()
{
    // Stops relaying before the members relay() uses are destroyed.
    logReader.stop();
}

// With two buses of four ports, the table begins "controller 0 ROOT1", "hub ROOT1 4", "controller
// 1 ROOT2", "hub ROOT2 4". Then come the keyboard's port line on ROOT2 and one port line for each
// controller plugged in under some identity.
QString WineMachine::hubTable() const
{
    QStringList lines;
    for (int bus = 1; bus <= Buses; ++bus) {
        lines << QStringLiteral("controller %1 %2").arg(bus - 1).arg(rootHub(bus))
              << QStringLiteral("hub %1 %2").arg(rootHub(bus)).arg(PortsPerBus);
    }
    const auto port = [&](int bus, int number, bool hasChipString) {
        lines << QStringLiteral("port %1 %2 connected device %3").arg(rootHub(bus)).arg(number).arg(chipAnswer(hasChipString));
    };
    port(2, SimMachine::KeyboardPort, false);
    // sim.second may hold no controller, and it is then skipped, so bus 2 gets only the keyboard's
    // line.
    for (const SimController *controller : {static_cast<const SimController *>(&sim.controller), static_cast<const SimController *>(sim.second.get())}) {
        if (!controller)
            continue;
        const int bus = controller == &sim.controller ? 1 : 2;
        // The first plugged identity in Identities order decides the line, and break keeps it to
        // at most one line per controller.
        for (const Identity identity : SimControllerModel::Identities) {
            if (controller->isPlugged(identity)) {
                port(bus, SimMachine::ControllerPort, identity != Identity::Bootloader);
                break;
            }
        }
    }
    return lines.join('\n') + '\n';
}

bool WineMachine::create()
{
    if (!hcd.create(hubTable())) {
        error = hcd.lastError();
        return false;
    }
    logReader.start(RelayIntervalMs);
    return true;
}

// Looked up at relay time, so a controller that has changed identity since the table was made is
// found as it is now. Any bus other than 1 is taken to be the second controller's.
SimUsbDevice *WineMachine::deviceAt(int bus, int port)
{
    if (bus == 2 && port == SimMachine::KeyboardPort)
        return sim.keyboard;
    if (port != SimMachine::ControllerPort)
        return nullptr;
    SimController *controller = bus == 1 ? &sim.controller : sim.second.get();
    if (!controller)
        return nullptr;
    for (const Identity identity : SimControllerModel::Identities) {
        if (SimUsbDevice *device = controller->usb(identity))
            return device;
    }
    return nullptr;
}

void WineMachine::relay()
{
    // "ROOTb #h descriptor port=p setup=ttrr,vvvv,iiii,length ..."
    static const QRegularExpression descriptor(QStringLiteral(
        "^ROOT(\\d) #\\d+ descriptor port=(\\d+) setup=[0-9a-f]{4},([0-9a-f]{4}),([0-9a-f]{4}),(\\d+) "));
    QFile file(hcd.logFile());
    // The log is reopened on every tick and read from the last whole line consumed. If it cannot
    // be opened yet, the tick does nothing and the next one tries again.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(bytesRead))
        return;
    QByteArray fresh = file.readAll();
    // Whole lines only: the driver may be writing the last one.
    fresh.truncate(fresh.lastIndexOf('\n') + 1);
    bytesRead += fresh.size();
    // The empty piece after the final newline does not match the pattern and is skipped.
    for (const QByteArray &bytes : fresh.split('\n')) {
        const QString line = QString::fromUtf8(bytes);
        const QRegularExpressionMatch match = descriptor.match(line);
        if (!match.hasMatch())
            continue;
        SimUsbDevice *device = deviceAt(match.captured(1).toInt(), match.captured(2).toInt());
        if (!device) {
            // Kept as the raw log line so a test can show which port had nothing on it.
            lost << line;
            continue;
        }
        // The hub driver fills in the request's type and code itself.
        SimUsbRequest request;
        request.kind = SimUsbRequest::Control;
        request.node = device->node();
        request.requestType = USB_DIR_IN;
        request.request = USB_REQ_GET_DESCRIPTOR;
        // Value and index are hex in the log, so "0302" becomes 0x0302, while length is decimal.
        request.value = quint16(match.captured(3).toUInt(nullptr, 16));
        request.index = quint16(match.captured(4).toUInt(nullptr, 16));
        request.length = quint16(match.captured(5).toUInt());
        // The model gets the request as a control transfer, then is told it was answered, in that
        // order, for each logged request.
        device->model().control(request);
        device->model().answered(request);
        handedOn << request;
    }
}
