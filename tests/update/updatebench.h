// SPDX-License-Identifier: MIT
#ifndef UPDATEBENCH_H
#define UPDATEBENCH_H

// The update engine with the simulated bootloader on a simulated USB bus,
// and the progress it emits.

#include "handleupgrade.h"
#include "simbootloader.h"
#include "simtestbed.h"
#include "simusbhid.h"

#include <QVector>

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
