// SPDX-License-Identifier: MIT
#include "handleupgrade.h"
#include "hidlayer.h"

#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstring>

// Counts search ticks since the last reset, starting at zero. searchDevice raises it on every
// tick. It is cleared after a device is found and after the time-out box is closed.
int searchCount = 0;

namespace {

constexpr char FirmwareResource[] = ":/QTR417_V1.1.5_1.bin";
constexpr char TimeOutTitle[] = "Velmar Tandem Arc Firmware Updater";
constexpr char TimeOutText[] = "Time Out! Please check device and try again.";
// The tick whose count is this brings the time-out box.
constexpr int LastSearchTick = 100;
constexpr unsigned char StringIndex = 1;

} // namespace

// searchTimer has no Qt parent, so the destructor deletes it itself, after closing any open
// device. It is connected here but not started.
HandleUpgrade::HandleUpgrade(QObject *parent)
    : QObject(parent)
    , searchTimer(new QTimer)
    , progressCount(0)
    , device(nullptr)
{
    std::memset(readReport, 0, sizeof readReport);
    std::memset(writeReport, 0, sizeof writeReport);
    std::memset(deviceString, 0, sizeof deviceString);
    connect(searchTimer, &QTimer::timeout, this, &HandleUpgrade::searchDevice);
}

HandleUpgrade::~HandleUpgrade()
{
    closeDevice();
    delete searchTimer;
}

bool HandleUpgrade::loadFirmware()
{
    QFile file(QString::fromLatin1(FirmwareResource));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Open file fail!";
        return false;
    }
    qDebug() << "file open successed!!";
    firmware = file.readAll();
    file.close();
    return true;
}

bool HandleUpgrade::openDevice()
{
    // A previous handle is closed only once this open succeeds, so a failed attempt leaves any
    // open device as it was.
    hid_device *opened = hid_open(Bootloader::VendorId, Bootloader::ProductId, nullptr);
    if (!opened)
        return false;
    closeDevice();
    device = opened;
    // Each query writes into the same deviceString in turn, so afterwards it holds the string at
    // StringIndex.
    hid_get_manufacturer_string(device, deviceString, Bootloader::DeviceStringLength);
    hid_get_serial_number_string(device, deviceString, Bootloader::DeviceStringLength);
    hid_get_indexed_string(device, StringIndex, deviceString, Bootloader::DeviceStringLength);
    qDebug() << "open successed!!";
    return true;
}

void HandleUpgrade::searchDevice()
{
    // logged keeps the count from before this tick; after a found device and a finished run it is
    // logged as zero.
    int logged = searchCount;
    if (openDevice()) {
        searchTimer->stop();
        upgradeFirmware();
        searchCount = 0;
        logged = 0;
    }
    qDebug() << logged;

    // The check uses the value before the increment. Counting from zero, the 101st tick sees 100
    // and schedules the box. The count then stands at 101, so no later tick matches until
    // something resets it.
    const int previous = searchCount++;
    if (previous == LastSearchTick) {
        // Shown once this tick has returned: Qt does not fire a timer again
        // while its own slot runs, and the search goes on behind the box.
        QTimer::singleShot(0, this, [this] {
            QMessageBox box(QMessageBox::Information, QString::fromLatin1(TimeOutTitle),
                            QString::fromLatin1(TimeOutText), QMessageBox::Ok);
            box.exec();
            // exec runs a nested event loop, so search ticks keep arriving while the box is open.
            // The timer stops only when the user dismisses it.
            searchTimer->stop();
            searchCount = 0;
        });
    }
}

bool HandleUpgrade::send()
{
    // Only a return of exactly 1 counts as sent. Every caller ends the run on anything else.
    return hid_writeFieature(device, writeReport, Bootloader::ReportLength) == 1;
}

void HandleUpgrade::fail(const char *logLine)
{
    qDebug() << logLine;
    closeDevice();
    // ProgressFailed (600) lies above ProgressDone (512), so a listener can tell a failed run from
    // progress.
    emit ProgressValue(Bootloader::ProgressFailed);
}

void HandleUpgrade::closeDevice()
{
    if (device) {
        hid_close(device);
        device = nullptr;
    }
}

void HandleUpgrade::upgradeFirmware()
{
    using namespace Bootloader;

    // Unset bytes of the open command must be zero, so the report is cleared first.
    progressCount = 0;
    std::memset(writeReport, 0, sizeof writeReport);

    // A missing or damaged image must never reach the controller's flash.
    if (!firmwareValid()) {
        fail("firmware image invalid");
        return;
    }
    const auto *image = reinterpret_cast<const unsigned char *>(firmware.constData());

    writeReport[0] = ReportIdWrite;
    writeReport[1] = CmdOpen;
    writeReport[2] = 0xFF;
    writeReport[4] = 0x01;
    writeReport[6] = 0x01;
    if (!send()) {
        fail("write fail!!");
        return;
    }
    qDebug() << "write successed!!";

    for (int block = 0; block < BlockCount; ++block) {
        // Progress runs 0 to 255 while writing, 256 to 511 while verifying, and ends at 512 on
        // success.
        emit ProgressValue(progressCount++);
        // The header fills bytes 0 to 5; byte 6 keeps 0x01 from the open command. For block 3, the
        // data is image bytes 768 to 1023, placed from byte 9 on.
        const unsigned char header[] = {ReportIdWrite, CmdWriteBlock, static_cast<unsigned char>(block), 0x00, 0x01, 0x00};
        std::memcpy(writeReport, header, sizeof header);
        std::memcpy(writeReport + BlockDataOffset, image + block * BlockSize, BlockSize);
        if (!send()) {
            fail("Upgrade Failed!");
            return;
        }
    }

    for (int block = 0; block < BlockCount; ++block) {
        emit ProgressValue(progressCount++);
        // Only the first four bytes change: the rest still holds what the
        // last block write left there, and goes out with the request.
        const unsigned char request[] = {ReportIdRead, CmdReadBack, static_cast<unsigned char>(block), 0x00};
        std::memcpy(writeReport, request, sizeof request);
        if (!send()) {
            fail("Upgrade Filed!2");
            return;
        }
        const unsigned char select[] = {ReportIdWrite, CmdReadBack, static_cast<unsigned char>(block), 0x00};
        // Bytes 0 to 3 of readReport are set before the read; the block is then compared from byte
        // 1 on.
        std::memcpy(readReport, select, sizeof select);
        if (hid_readFeature(device, readReport, ReportLength) != 1) {
            fail("Upgrade Filed!3");
            return;
        }
        if (std::memcmp(readReport + ReadBackDataOffset, image + block * BlockSize, BlockSize) != 0) {
            fail("Upgrade Filed!4");
            return;
        }
    }

    // Bytes from 2 on still hold the last read-back request.
    writeReport[0] = ReportIdRead;
    writeReport[1] = CmdClose;
    send(); // a refused closing command still counts as success
    closeDevice();

    // progressCount is now 512, the ProgressDone value.
    emit ProgressValue(progressCount);
    progressCount = 0;
}
