// SPDX-License-Identifier: MIT
#ifndef UPDATEBENCH_H
#define UPDATEBENCH_H

// The update engine with the simulated bootloader on a simulated USB bus,
// the progress it emits and the lines it logs.

#include "handleupgrade.h"
#include "simbootloader.h"
#include "simtestbed.h"
#include "simusbhid.h"

#include <QStringList>
#include <QVector>

// Collects the program's debug lines while it lives.
class LogCapture
{
public:
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        lines().clear();
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    // The lines that are bare numbers: the search counts.
    static QVector<int> counts()
    {
        QVector<int> numbers;
        for (const QString &line : lines()) {
            bool isNumber = false;
            const int value = line.toInt(&isNumber);
            if (isNumber)
                numbers.append(value);
        }
        return numbers;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg)
            lines().append(message);
    }
    QtMessageHandler previous;
};

struct UpdateBench
{
    UpdateBench()
        : plug(testbed, bootloader, SimBootloader::usbDescription())
    {
        bus = testbed.addBus(1);
        QObject::connect(&engine, &HandleUpgrade::ProgressValue, [this](int value) { progress.append(value); });
        searchCount = 0;
    }

    void plugIn() { plug.plugIn(bus, 1); }

    SimTestbed testbed;
    SimBootloader bootloader;
    SimUsbHid plug;
    HandleUpgrade engine;
    QString bus;
    QVector<int> progress;
};

#endif // UPDATEBENCH_H
