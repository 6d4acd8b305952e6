// SPDX-License-Identifier: MIT
#ifndef HANDLEUPGRADE_H
#define HANDLEUPGRADE_H

#include "bootloaderprotocol.h"

#include <QByteArray>
#include <QObject>
#include <hidapi.h>

class QTimer;

// Consecutive fruitless search ticks; survives from one Update to the next.
extern int searchCount;

// Finds the controller's bootloader on a timer, then writes the embedded
// firmware image block by block and reads every block back.
class HandleUpgrade : public QObject
{
    Q_OBJECT

public:
    explicit HandleUpgrade(QObject *parent = nullptr);
    ~HandleUpgrade() override;

    bool loadFirmware();
    // The loaded image fits the controller's flash exactly: the only image
    // the engine writes.
    bool firmwareValid() const { return firmware.size() == Bootloader::ImageSize; }
    int firmwareSize() const { return firmware.size(); }
    bool openDevice();
    void upgradeFirmware();

    // Started by the window with a 100 ms interval when the user presses Update.
    QTimer *searchTimer;

signals:
    void ProgressValue(int value);

public slots:
    void searchDevice();

private:
    bool send();
    void fail(const char *logLine);
    void closeDevice();

    int progressCount;
    unsigned char readReport[Bootloader::ReportLength];
    unsigned char writeReport[Bootloader::ReportLength];
    wchar_t deviceString[Bootloader::DeviceStringLength];
    hid_device *device;
    QByteArray firmware;
};

#endif // HANDLEUPGRADE_H
