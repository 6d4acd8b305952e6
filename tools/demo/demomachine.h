// SPDX-License-Identifier: MIT
#ifndef DEMOMACHINE_H
#define DEMOMACHINE_H

// The simulated machine the demo runs the updater on: two USB buses, a
// keyboard on the first, the controller in normal mode on the second. It is
// the same simulation the tests use; the handlers answer from this process
// on umockdev's worker thread while the updater runs as a child.
//
// What a real controller does by itself is played here: normal mode keeps
// an input report ready, so every status poll reads the version at once;
// asked for its chip string it drops off the bus and comes back as its
// bootloader; and after the bootloader closes its session it restarts in
// normal mode with the version of the firmware now in its flash.

#include "simcontroller.h"
#include "simtestbed.h"
#include "simusbtree.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class DemoMachine : public QObject
{
    Q_OBJECT

public:
    DemoMachine(quint8 firmwareVersion, int exchangeLatencyMs);
    ~DemoMachine() override;

    QString rootDir() const { return testbed.rootDir(); }
    // "1.10"
    static QString versionText(quint8 version);
    quint8 reportedVersion() const { return version; }

    // Thread-safe, for the driver: how many version reports the updater
    // has read (one per status poll), and how many feature reports the
    // bootloader has exchanged.
    int versionReads();
    int bootloaderExchanges();

private:
    void tick();
    bool usbQuiet();
    void plugInNormalMode();
    void leaveNormalMode();
    void restartInNormalMode();

    SimTestbed testbed;
    SimUsbTree tree;
    const std::shared_ptr<SimUsbLog> controllerLog = std::make_shared<SimUsbLog>();
    SimController controller;
    QString controllerHub;
    int controllerPort = 1;
    quint8 version;
    QTimer ticker;
    QAtomicInt chipAsked{0};     // set on umockdev's thread
    QMutex reportLock;
    int reportsSent = 0;
    bool switchPending = false;
    int handledExchanges = 0;
    int loggedRequests = 0;
    QElapsedTimer sinceLastRequest;
};

#endif // DEMOMACHINE_H
