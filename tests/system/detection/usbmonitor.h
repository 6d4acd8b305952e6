// SPDX-License-Identifier: MIT
#ifndef USBMONITOR_H
#define USBMONITOR_H

// The kernel's own record of USB traffic (usbmon, text interface, all
// buses): what reached devices the simulation cannot watch, such as the
// root hubs. Needs root, the usbmon module and debugfs.

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class UsbMonitor
{
public:
    struct Submission
    {
        int bus = 0;
        int device = 0;
        QString setup;      // "80 06 03ac 6068 00ff"
    };

    UsbMonitor() = default;
    ~UsbMonitor();
    UsbMonitor(const UsbMonitor &) = delete;
    UsbMonitor &operator=(const UsbMonitor &) = delete;

    // Starts recording; false with problem() set when usbmon is not there.
    bool start();
    // Stops and returns the control transfers submitted meanwhile.
    QVector<Submission> stop();
    QString problem() const { return why; }

private:
    void read();

    int fd = -1;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    QStringList lines;
    QString why;
};

#endif // USBMONITOR_H
