// SPDX-License-Identifier: MIT
#include "simusbmodel.h"
#include "simhidmodel.h"

#include <linux/usb/ch9.h>

#include <QMutexLocker>

namespace {

constexpr quint8 HidDescriptorType = 0x21;
constexpr quint8 ReportDescriptorType = 0x22;
constexpr quint8 HidClass = 0x03;
constexpr quint8 BootSubClass = 0x01;

// HID class requests.
constexpr quint8 GetReport = 0x01;
constexpr quint8 GetIdle = 0x02;
constexpr quint8 GetProtocol = 0x03;
constexpr quint8 SetReport = 0x09;
constexpr quint8 SetIdle = 0x0A;
constexpr quint8 SetProtocol = 0x0B;
constexpr quint8 FeatureReport = 0x03;

constexpr quint16 RemoteWakeup = USB_DEVICE_REMOTE_WAKEUP;
constexpr quint16 EndpointHalt = USB_ENDPOINT_HALT;

// One key for an index and language pair: index 3 with language 1 gives 0x00030001.
quint32 stringKey(quint8 index, quint16 language)
{
    return quint32(index) << 16 | language;
}

QByteArray twoBytes(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
    return bytes;
}

} // namespace

SimUsbModel::SimUsbModel(const SimUsbDescription &description, SimHidModel *hid, std::shared_ptr<SimUsbLog> log)
    : usbDescription(description)
    , hidModel(hid)
    , requestLog(std::move(log))
{
    // A device with no strings gets no table at all, not even string 0, so every string request
    // stalls.
    if (description.manufacturer.isEmpty() && description.product.isEmpty() && description.serial.isEmpty())
        return;
    // String 0 lists the languages: 0x0304 is written as length 4, type 3, followed by
    // DefaultLanguage, and it is keyed under language 0.
    strings.insert(stringKey(0, 0), twoBytes(0x0304) + twoBytes(DefaultLanguage));
    const QString texts[] = {description.manufacturer, description.product, description.serial};
    for (int index = 1; index <= 3; ++index) {
        if (!texts[index - 1].isEmpty())
            strings.insert(stringKey(quint8(index), DefaultLanguage), stringDescriptor(texts[index - 1]));
    }
}

void SimUsbModel::setStringDescriptor(quint8 index, quint16 language, const QByteArray &descriptor)
{
    QMutexLocker lock(&mutex);
    strings.insert(stringKey(index, language), descriptor);
}

void SimUsbModel::setString(quint8 index, quint16 language, const QString &text)
{
    setStringDescriptor(index, language, stringDescriptor(text));
}

void SimUsbModel::setAnswer(Answer answer)
{
    QMutexLocker lock(&mutex);
    answerMode = answer;
}

void SimUsbModel::stopAnsweringAt(int exchange)
{
    QMutexLocker lock(&mutex);
    hanging.setAt(exchange);
}

SimUsbModel::Answer SimUsbModel::answer() const
{
    QMutexLocker lock(&mutex);
    return answerMode;
}

void SimUsbModel::setRequestHook(std::function<void(const SimUsbRequest &)> hook)
{
    QMutexLocker lock(&mutex);
    requestHook = std::move(hook);
}

// Two header bytes, then UTF-16 little-endian: "Hub" gives length 8, the string type, then H 0 u 0
// b 0.
QByteArray SimUsbModel::stringDescriptor(const QString &text)
{
    QByteArray descriptor;
    descriptor.append(char(2 + 2 * text.size()));
    descriptor.append(char(USB_DT_STRING));
    for (const QChar unit : text) {
        descriptor.append(char(unit.unicode() & 0xFF));
        descriptor.append(char(unit.unicode() >> 8));
    }
    return descriptor;
}

// Puts the configuration, binding, idle rate and protocol back to their starting values, but keeps
// the strings, the answer mode and the hang point.
void SimUsbModel::reset()
{
    QMutexLocker lock(&mutex);
    configuration = 0;
    binding = false;
    idleRate = 0;
    protocol = 1;
}

bool SimUsbModel::isConfigured() const
{
    QMutexLocker lock(&mutex);
    return configuration != 0;
}

// The first poll of the interrupt endpoint ends the binding phase; after it, GET_REPORT goes
// through counted HID exchanges.
void SimUsbModel::interruptPolled()
{
    QMutexLocker lock(&mutex);
    binding = false;
}

SimUsbModel::Reply SimUsbModel::control(const SimUsbRequest &request, const QByteArray &out)
{
    // Every request is logged, including those that are never answered.
    requestLog->append(request);
    Reply reply;
    const bool feature = (request.requestType & USB_TYPE_MASK) == USB_TYPE_CLASS
        && (request.request == GetReport || request.request == SetReport);
    {
        QMutexLocker lock(&mutex);
        // The hang is matched against the number the next HID exchange would carry and only for
        // class GET_REPORT or SET_REPORT. Once it strikes, the mode stays Never until setAnswer.
        // The HID model's lock is taken while this one is held.
        if (feature && hidModel && hanging.strikes(hidModel->nextExchange()))
            answerMode = Answer::Never;
    }
    const Answer mode = answer();
    if (mode == Answer::Never) {
        reply.status = Reply::Pending;
    } else if (mode == Answer::Normal) {
        // Types other than standard and class keep the default Reply, which this code returns as
        // its stall.
        const int type = request.requestType & USB_TYPE_MASK;
        if (type == USB_TYPE_STANDARD)
            reply = standard(request);
        else if (type == USB_TYPE_CLASS)
            reply = hidClass(request, out);
        // An OUT transfer that succeeds reports the whole setup length as transferred.
        if (reply.status == Reply::Done && !request.isDeviceToHost())
            reply.actualLength = request.length;
    }
    return reply;
}

void SimUsbModel::answered(const SimUsbRequest &request)
{
    // The hook is copied under the lock and called without it, so it may call back into the model.
    std::function<void(const SimUsbRequest &)> hook;
    {
        QMutexLocker lock(&mutex);
        hook = requestHook;
    }
    if (hook)
        hook(request);
}

// Cuts the data to the host's wLength: a 34-byte configuration asked for with length 9 returns
// only the 9-byte header.
SimUsbModel::Reply SimUsbModel::in(const QByteArray &data, quint16 length) const
{
    Reply reply;
    reply.status = Reply::Done;
    reply.data = data.left(length);
    reply.actualLength = reply.data.size();
    return reply;
}

bool SimUsbModel::isBootInterface(int number) const
{
    return number >= 0 && number < usbDescription.interfaces.size()
        && usbDescription.interfaces.at(number).interfaceClass == HidClass
        && usbDescription.interfaces.at(number).interfaceSubClass == BootSubClass;
}

SimUsbModel::Reply SimUsbModel::standard(const SimUsbRequest &request)
{
    const Reply stall;
    const int recipient = request.requestType & USB_RECIP_MASK;
    const bool toHost = request.isDeviceToHost();
    const int interfaces = usbDescription.interfaces.size();
    const quint8 descriptorType = quint8(request.value >> 8);
    const quint8 descriptorIndex = quint8(request.value & 0xFF);
    // The lock covers the whole switch because the configuration, binding and strings are read or
    // written in it.
    QMutexLocker lock(&mutex);

    // Endpoint 0 in either direction always exists; others exist only once configured, matched by
    // their full address including the IN bit.
    auto endpointExists = [&](quint16 address) {
        if ((address & 0x7F) == 0)
            return true;
        for (const SimUsbInterfaceDescription &interface : usbDescription.interfaces) {
            if (configuration != 0 && interface.endpoints.contains(quint8(address)))
                return true;
        }
        return false;
    };

    switch (request.request) {
    case USB_REQ_GET_DESCRIPTOR:
        if (!toHost)
            return stall;
        if (recipient == USB_RECIP_DEVICE) {
            if (descriptorType == USB_DT_DEVICE && descriptorIndex == 0)
                return in(usbDescription.deviceDescriptor(), request.length);
            if (descriptorType == USB_DT_CONFIG && descriptorIndex == 0)
                return in(usbDescription.configurationDescriptor(), request.length);
            if (descriptorType == USB_DT_STRING) {
                // The language comes from wIndex, so a language without an entry stalls even when
                // the index exists.
                const auto found = strings.constFind(stringKey(descriptorIndex, request.index));
                if (found != strings.constEnd())
                    return in(*found, request.length);
            }
            // Device qualifier and the rest: a full-speed device has none.
            return stall;
        }
        if (recipient == USB_RECIP_INTERFACE && request.index < interfaces) {
            const SimUsbInterfaceDescription &interface = usbDescription.interfaces.at(request.index);
            if (interface.interfaceClass != HidClass || descriptorIndex != 0)
                return stall;
            if (descriptorType == HidDescriptorType)
                return in(usbDescription.hidDescriptor(request.index), request.length);
            if (descriptorType == ReportDescriptorType)
                return in(interface.reportDescriptor, request.length);
        }
        return stall;
    case USB_REQ_SET_CONFIGURATION:
        // Only values 0 and 1 are accepted; a nonzero configuration starts the binding phase,
        // during which GET_REPORT is only a peek.
        if (toHost || recipient != USB_RECIP_DEVICE || request.value > 1 || request.length != 0)
            return stall;
        configuration = quint8(request.value);
        binding = configuration != 0;
        return in(QByteArray(), 0);
    case USB_REQ_GET_CONFIGURATION:
        if (!toHost || recipient != USB_RECIP_DEVICE)
            return stall;
        return in(QByteArray(1, char(configuration)), request.length);
    case USB_REQ_GET_STATUS:
        if (!toHost)
            return stall;
        if (recipient == USB_RECIP_DEVICE)
            return in(twoBytes(0), request.length);
        if (recipient == USB_RECIP_INTERFACE && configuration != 0 && request.index < interfaces)
            return in(twoBytes(0), request.length);
        if (recipient == USB_RECIP_ENDPOINT && endpointExists(request.index))
            return in(twoBytes(0), request.length);
        return stall;
    case USB_REQ_CLEAR_FEATURE:
    case USB_REQ_SET_FEATURE:
        if (toHost || request.length != 0)
            return stall;
        if (recipient == USB_RECIP_DEVICE && request.value == RemoteWakeup)
            return in(QByteArray(), 0);
        if (recipient == USB_RECIP_ENDPOINT && request.value == EndpointHalt && endpointExists(request.index))
            return in(QByteArray(), 0);
        return stall;
    case USB_REQ_GET_INTERFACE:
        if (!toHost || recipient != USB_RECIP_INTERFACE || configuration == 0 || request.index >= interfaces)
            return stall;
        // Every interface has only alternate setting 0, which is why SET_INTERFACE accepts nothing
        // else.
        return in(QByteArray(1, '\0'), request.length);
    case USB_REQ_SET_INTERFACE:
        if (toHost || recipient != USB_RECIP_INTERFACE || configuration == 0 || request.index >= interfaces
            || request.value != 0)
            return stall;
        return in(QByteArray(), 0);
    default:
        return stall;
    }
}

SimUsbModel::Reply SimUsbModel::hidClass(const SimUsbRequest &request, const QByteArray &out)
{
    const Reply stall;
    // The low byte of wIndex names the interface; the mask keeps it non-negative.
    const int number = request.index & 0xFF;
    if ((request.requestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE || number >= usbDescription.interfaces.size()
        || usbDescription.interfaces.at(number).interfaceClass != HidClass) {
        return stall;
    }
    const bool toHost = request.isDeviceToHost();
    const quint8 reportType = quint8(request.value >> 8);
    const quint8 reportId = quint8(request.value & 0xFF);

    switch (request.request) {
    case SetIdle: {
        if (toHost || request.length != 0)
            return stall;
        QMutexLocker lock(&mutex);
        // The idle duration is the high byte of wValue; GET_IDLE returns it unchanged.
        idleRate = quint8(request.value >> 8);
        return in(QByteArray(), 0);
    }
    case GetIdle: {
        if (!toHost)
            return stall;
        QMutexLocker lock(&mutex);
        return in(QByteArray(1, char(idleRate)), request.length);
    }
    case SetProtocol: {
        if (toHost || !isBootInterface(number) || request.value > 1 || request.length != 0)
            return stall;
        QMutexLocker lock(&mutex);
        protocol = quint8(request.value);
        return in(QByteArray(), 0);
    }
    case GetProtocol: {
        if (!toHost || !isBootInterface(number))
            return stall;
        QMutexLocker lock(&mutex);
        return in(QByteArray(1, char(protocol)), request.length);
    }
    case GetReport:
    case SetReport:
        break;
    default:
        return stall;
    }

    // Only feature reports on interface 0 reach the HID model, and the direction must match the
    // request: GET_REPORT in, SET_REPORT out.
    if (!hidModel || number != 0 || reportType != FeatureReport || toHost != (request.request == GetReport))
        return stall;
    // Without report ids the report on the wire has no id byte; the
    // exchange is recorded with id 0 first, as hidraw passes it.
    const bool numbered = hidModel->numbersReports();
    // A numbered device rejects id 0, and an unnumbered one rejects any nonzero id.
    if (numbered == (reportId == 0))
        return stall;
    // The model keeps an id byte the wire lacks: an unnumbered GET_REPORT of 8 asks the model for
    // 9 bytes, and mid(1) drops the leading 0.
    const int extra = numbered ? 0 : 1;

    Reply reply;
    if (request.request == GetReport) {
        bool peek;
        {
            QMutexLocker lock(&mutex);
            // binding is read under this model's lock, and the lock is released before the HID
            // model is called.
            peek = binding;
        }
        // While binding, the read is a peek: no fault, no latency and no log entry, so the
        // exchange numbers do not move.
        if (peek) {
            const QByteArray answer = hidModel->peekFeature(reportId, request.length + extra);
            return answer.isEmpty() ? stall : in(answer.mid(extra), request.length);
        }
        const SimHidModel::Outcome outcome = hidModel->getFeature(reportId, request.length + extra);
        if (outcome.error)
            reply.error = outcome.error;
        else
            reply = in(outcome.answer.mid(extra), request.length);
        // The latency is passed on even when the exchange failed.
        reply.delayMs = outcome.delayMs;
        return reply;
    }

    {
        QMutexLocker lock(&mutex);
        // A SET_REPORT also ends the binding phase, so later reads are counted exchanges.
        binding = false;
    }
    // An unnumbered report gets a 0 byte in front so the model records it the way hidraw passes
    // it.
    const QByteArray report = numbered ? out : QByteArray(1, '\0') + out;
    const SimHidModel::Outcome outcome = hidModel->setFeature(report);
    if (outcome.error) {
        reply.error = outcome.error;
    } else {
        reply.status = Reply::Done;
        reply.actualLength = request.length;
    }
    reply.delayMs = outcome.delayMs;
    return reply;
}
