// SPDX-License-Identifier: MIT
#ifndef SIMUSBMODEL_H
#define SIMUSBMODEL_H

// What a simulated USB device answers on its control endpoint, whatever
// reaches it (usbfs beneath umockdev, USB/IP beneath the real kernel).
//
// It answers the standard requests a plain full-speed device answers:
// GET_DESCRIPTOR of the device, its configuration and its strings,
// SET_CONFIGURATION, GET_CONFIGURATION, GET_STATUS, SET_INTERFACE and
// GET_INTERFACE of alternate setting 0, CLEAR_FEATURE and SET_FEATURE of
// remote wake-up and endpoint halt; on a HID interface the class
// descriptors, SET_IDLE, GET_IDLE, the boot protocol requests of a boot
// interface, and GET_REPORT and SET_REPORT of feature reports, which go to
// its HID model as exchanges. Everything else stalls. IN answers are cut to
// wLength; an OUT request's data stage is taken whole.
//
// Strings: the language list (0x0409) and the description's manufacturer,
// product and serial in 0x0409, and whatever is set on top, by index and
// language. Every request is recorded in a log that several devices may
// share. Thread-safe.

#include "simexchangefault.h"
#include "simusbdescription.h"
#include "simusblog.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class SimHidModel;

class SimUsbModel
{
public:
    enum class Answer {
        Normal,     // as above
        Stall,      // every control transfer stalls
        Never,      // no control transfer is ever completed
    };

    struct Reply
    {
        enum Status { Done, Stalled, Pending };
        Status status = Stalled;
        QByteArray data;        // IN: what goes back, at most wLength
        int actualLength = 0;   // IN: data's size; OUT: the data stage taken
        int delayMs = 0;        // the HID model's latency, for feature reports
        int error = 0;          // a feature exchange's errno (ENODEV: it vanished)
    };

    static constexpr quint16 DefaultLanguage = 0x0409;

    // hid: the HID model behind interface 0, if any; it must outlive this.
    explicit SimUsbModel(const SimUsbDescription &description, SimHidModel *hid = nullptr,
                         std::shared_ptr<SimUsbLog> log = std::make_shared<SimUsbLog>());
    SimUsbModel(const SimUsbModel &) = delete;
    SimUsbModel &operator=(const SimUsbModel &) = delete;

    const SimUsbDescription &description() const { return usbDescription; }
    SimHidModel *hid() const { return hidModel; }
    std::shared_ptr<SimUsbLog> log() const { return requestLog; }

    // The raw bytes returned for GET_DESCRIPTOR of a string, cut to the
    // request's length as a device does.
    void setStringDescriptor(quint8 index, quint16 language, const QByteArray &descriptor);
    // A well-formed string descriptor holding text.
    void setString(quint8 index, quint16 language, const QString &text);
    void setAnswer(Answer answer);
    Answer answer() const;
    // From the HID model's n-th feature exchange on, no control transfer is
    // answered any more (Answer::Never): a device that hangs mid-run. That
    // exchange never reaches the HID model.
    void stopAnsweringAt(int exchange);

    // Called after every control transfer has been answered (or left
    // pending): the transport calls answered() once its answer is out.
    void setRequestHook(std::function<void(const SimUsbRequest &)> hook);

    static QByteArray stringDescriptor(const QString &text);

    // Records the request (node named by the caller) and answers it. out:
    // the data stage of an OUT request, wLength bytes.
    Reply control(const SimUsbRequest &request, const QByteArray &out = QByteArray());
    // The transport has given the answer to request (or left it pending).
    void answered(const SimUsbRequest &request);
    // After a bus reset the device is not configured (a new device starts
    // configured, as the kernel leaves it for usbfs).
    void reset();
    bool isConfigured() const;
    // The host polls an interrupt-IN endpoint: a driver opened the device.
    // Feature reads between SET_CONFIGURATION and that are the kernel's own
    // as its HID driver binds: they reach the HID model as peeks, not as
    // exchanges, so that the exchanges count from the program's first.
    void interruptPolled();

private:
    Reply standard(const SimUsbRequest &request);
    Reply hidClass(const SimUsbRequest &request, const QByteArray &out);
    Reply in(const QByteArray &data, quint16 length) const;
    bool isBootInterface(int number) const;

    const SimUsbDescription usbDescription;
    SimHidModel *const hidModel;
    const std::shared_ptr<SimUsbLog> requestLog;

    mutable QMutex mutex;
    QHash<quint32, QByteArray> strings;
    Answer answerMode = Answer::Normal;
    SimExchangeFault hanging;
    std::function<void(const SimUsbRequest &)> requestHook;
    quint8 configuration = 1;
    bool binding = false;
    quint8 idleRate = 0;
    quint8 protocol = 1;    // report protocol
};

#endif // SIMUSBMODEL_H
