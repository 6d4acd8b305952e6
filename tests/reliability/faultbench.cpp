// SPDX-License-Identifier: MIT
// Before Qt: gio's headers use "signals" as a name, which Qt defines away.
#include <umockdev.h>

#include "faultbench.h"
#include "simbootloader.h"
#include "simusbhid.h"

#include "bundledimage.h"
#include "debuglog.h"
#include "openfiles.h"
#include "valuerange.h"

#include <QObject>

#include <linux/hidraw.h>
#include <sys/ioctl.h>

namespace Run {

namespace {

// Drives the upgrade engine against a simulated bootloader plugged into a umockdev testbed, arming
// one fault per run and comparing the outcome with what that fault should cause. stepAt numbers a
// run's exchanges from 1: the opening command, one write per block, then a request and read pair
// per block, then the closing command; sendOrdinal and readOrdinal turn that number into the
// device's own send and read counters, which arm the fault. FaultBench::run builds a fresh device,
// runs the search and collects progress, log, wire, handles and open files; expected derives the
// wanted outcome and mismatch compares them. warmUp runs before any check, so lasting setup is not
// counted as leaked descriptors.
constexpr quint8 OpenCommand = 0xA7;
constexpr quint8 WriteCommand = 0xA8;
constexpr quint8 CloseCommand = 0xA9;
constexpr quint8 ReadBackCommand = 0xAA;

QString roleName(Role role)
{
    switch (role) {
    case Role::Open: return QStringLiteral("opening command");
    case Role::Write: return QStringLiteral("block write");
    case Role::Request: return QStringLiteral("read-back request");
    case Role::Read: return QStringLiteral("feature read");
    case Role::Close: return QStringLiteral("closing command");
    }
    return QString();
}

// Shows only the count and the last three values, so a long progress list stays readable in a
// failure message.
QString tail(const QVector<int> &values)
{
    QStringList shown;
    for (int i = qMax(0, values.size() - 3); i < values.size(); ++i)
        shown << QString::number(values.at(i));
    return QStringLiteral("%1 values, ending [%2]").arg(values.size()).arg(shown.join(QLatin1Char(' ')));
}

// The send and the request ordinals of an exchange, as the device counts them.
int sendOrdinal(int exchange)
{
    // Sends and reads are counted apart: with the ordinals below, the write of block 0 is send 2
    // and the request for block b is send 2 + Blocks + b, the read of block b is read b + 1, and
    // the close comes last after all 2 * Blocks writes and requests.
    const Step step = stepAt(exchange);
    switch (step.role) {
    case Role::Open: return 1;
    case Role::Write: return 2 + step.block;
    case Role::Request: return 2 + Blocks + step.block;
    case Role::Close: return 2 + 2 * Blocks;
    case Role::Read: break;
    }
    // Reads are not sends, so they have no send ordinal and -1 marks that.
    return -1;
}

int readOrdinal(int exchange)
{
    const Step step = stepAt(exchange);
    return step.role == Role::Read ? step.block + 1 : -1;
}

} // namespace

Step stepAt(int exchange)
{
    // Exchange 1 is the opening command; numbers below 1 are treated the same.
    if (exchange <= 1)
        return {Role::Open, -1};
    if (exchange <= 1 + Blocks)
        return {Role::Write, exchange - 2};
    if (exchange < Exchanges) {
        const int verify = exchange - 2 - Blocks;
        // After the writes the exchanges alternate, even offsets requesting a block and odd ones
        // reading it; exchange Blocks + 4 gives verify 2, so a request for block 1, and Blocks + 5
        // the read of block 1.
        return {verify % 2 ? Role::Read : Role::Request, verify / 2};
    }
    return {Role::Close, -1};
}

int readExchange(int block)
{
    // Inverse of stepAt for reads: block 0 is read at exchange Blocks + 3, where verify is 1.
    return 3 + Blocks + 2 * block;
}

QString where(int exchange)
{
    const Step step = stepAt(exchange);
    QString name = QStringLiteral("exchange %1 (%2").arg(exchange).arg(roleName(step.role));
    if (step.block >= 0)
        name += QStringLiteral(" %1").arg(step.block);
    return name + QLatin1Char(')');
}

QString describe(Fault fault, int position, int offset)
{
    switch (fault) {
    case Fault::None: return QStringLiteral("no fault");
    case Fault::RefuseSend: return QStringLiteral("refused send at ") + where(position);
    case Fault::FailRead: return QStringLiteral("failed read at ") + where(position);
    case Fault::Vanish: return QStringLiteral("vanishes at ") + where(position);
    // For a corrupt block, position is a block number, not an exchange, so no exchange name is
    // shown.
    case Fault::Corrupt: return QStringLiteral("block %1 reads back with byte %2 wrong").arg(position).arg(offset);
    }
    return QString();
}

Expected expected(Fault fault, int position)
{
    Expected want;
    const QStringList opened{QStringLiteral("open successed!!")};
    const QStringList started = opened + QStringList{QStringLiteral("write successed!!")};
    Step step{Role::Close, -1};
    // A corruption shows up when its block is read back, so the failing step is that block's read.
    if (fault == Fault::Corrupt)
        step = {Role::Read, position};
    else if (fault != Fault::None)
        step = stepAt(position);

    // A refused or lost closing command still ends a successful run.
    if (step.role == Role::Close) {
        want.progress = range(0, 2 * Blocks);
        want.exchanges = Exchanges;
        want.closingSent = true;
        want.log = started + QStringList{QStringLiteral("0")};
        return want;
    }

    QString failureLine;
    // Stays -1 when opening fails, as no block progress comes before the failure.
    int last = -1;      // the last progress value before 600
    switch (step.role) {
    case Role::Open:
        failureLine = QStringLiteral("write fail!!");
        break;
    case Role::Write:
        failureLine = QStringLiteral("Upgrade Failed!");
        last = step.block;
        break;
    case Role::Request:
        failureLine = QStringLiteral("Upgrade Filed!2");
        last = Blocks + step.block;
        break;
    case Role::Read:
        // A failed read and a corrupt read-back end the run with different log lines, though both
        // stop at the same read.
        failureLine = fault == Fault::Corrupt ? QStringLiteral("Upgrade Filed!4") : QStringLiteral("Upgrade Filed!3");
        last = Blocks + step.block;
        break;
    case Role::Close:
        break;
    }
    // The failure is reported as progress 600 after the last value reached.
    want.progress = range(0, last) << 600;
    // The failing exchange is counted in the total; for a corruption the run stops at the read of
    // that block.
    want.exchanges = fault == Fault::Corrupt ? readExchange(position) : position;
    want.failureLine = failureLine;
    // The write success line only appears once opening has succeeded.
    want.log = (step.role == Role::Open ? opened : started) + QStringList{failureLine, QStringLiteral("0")};
    return want;
}

QString mismatch(const Expected &want, const Outcome &got)
{
    QStringList wrong;
    // Every difference is collected rather than the first, and an empty result means the run
    // matched.
    if (got.progress != want.progress)
        wrong << QStringLiteral("progress: %1, expected %2").arg(tail(got.progress), tail(want.progress));
    // Guards against a failure emitted more than once, even when the lists happen to compare
    // equal.
    if (got.progress.count(600) > 1)
        wrong << QStringLiteral("%1 failures emitted").arg(got.progress.count(600));
    if (got.recorded != want.exchanges)
        wrong << QStringLiteral("%1 exchanges recorded, expected %2").arg(got.recorded).arg(want.exchanges);
    // The hook's count of feature ioctls must match the device's own record, so calls on a
    // vanished device or ones the device did not record are caught.
    if (got.nodeCalls != want.exchanges)
        wrong << QStringLiteral("%1 feature calls reached the node, expected %2").arg(got.nodeCalls).arg(want.exchanges);
    if (got.closingSends != (want.closingSent ? 1 : 0))
        wrong << QStringLiteral("%1 closing commands sent").arg(got.closingSends);
    if (got.log != want.log)
        wrong << QStringLiteral("log [%1], expected [%2]").arg(got.log.join(QStringLiteral(" | ")), want.log.join(QStringLiteral(" | ")));
    if (got.handlesAfterRun != 0)
        wrong << QStringLiteral("%1 handles left open on the device").arg(got.handlesAfterRun);
    if (got.filesAfter != got.filesBefore)
        wrong << QStringLiteral("%1 open files after the run, %2 before").arg(got.filesAfter).arg(got.filesBefore);
    // The flash is compared only when the run should succeed; a failed run may leave it partly
    // written.
    if (want.failureLine.isEmpty() && !got.flashMatches)
        wrong << QStringLiteral("the flash does not hold the image");
    return wrong.join(QStringLiteral("; "));
}

QString mapMismatch(const QVector<SimHidExchange> &wire)
{
    // Checks that a faultless run follows the numbering stepAt assumes, so positions given to
    // faults hit the intended exchange.
    if (wire.size() != Exchanges)
        return QStringLiteral("%1 exchanges in a faultless run").arg(wire.size());
    for (int exchange = 1; exchange <= Exchanges; ++exchange) {
        // Exchange numbers start at 1 and the wire list at 0.
        const SimHidExchange &seen = wire.at(exchange - 1);
        const Step step = stepAt(exchange);
        // A send carries its command in byte 1 and its block in byte 2; anything shorter gets
        // command 0 and fails every send check.
        const bool isSend = seen.kind == SimHidExchange::SetFeature && seen.report.size() > 2;
        const quint8 command = isSend ? quint8(seen.report.at(1)) : 0;
        const int block = isSend ? quint8(seen.report.at(2)) : -1;
        bool agrees = false;
        switch (step.role) {
        case Role::Open: agrees = command == OpenCommand; break;
        case Role::Write: agrees = command == WriteCommand && block == step.block; break;
        case Role::Request: agrees = command == ReadBackCommand && block == step.block; break;
        // Reads carry no command, so only their kind is checked.
        case Role::Read: agrees = seen.kind == SimHidExchange::GetFeature; break;
        case Role::Close: agrees = command == CloseCommand; break;
        }
        if (!agrees)
            return QStringLiteral("the wire does not match %1").arg(where(exchange));
    }
    return QString();
}

} // namespace Run

namespace {

bool isFeatureCall(unsigned long request)
{
    // Only the call number is compared, not the whole request, because the feature ioctls encode
    // the buffer length in the request and the length varies.
    if (_IOC_TYPE(request) != 'H' || _IOC_DIR(request) != (_IOC_READ | _IOC_WRITE))
        return false;
    const unsigned int number = _IOC_NR(request);
    return number == _IOC_NR(HIDIOCSFEATURE(0)) || number == _IOC_NR(HIDIOCGFEATURE(0));
}

// Runs on umockdev's thread for every ioctl it hands to any device, before
// the device's own handler; so it sees calls on a vanished device too.
gboolean countFeatureCall(GSignalInvocationHint *, guint count, const GValue *params, gpointer data)
{
    auto *watch = static_cast<FaultBench::NodeWatch *>(data);
    // params[0] is the object the ioctl was emitted on; only the handler of the current run's
    // device is counted, and load() reads it as an atomic since this runs on another thread.
    if (count < 2 || g_value_get_object(&params[0]) != watch->handler.load())
        return TRUE;
    auto *client = static_cast<UMockdevIoctlClient *>(g_value_get_object(&params[1]));
    if (client && isFeatureCall(umockdev_ioctl_client_get_request(client)))
        ++watch->calls;
    return TRUE;    // stay installed
}

} // namespace

FaultBench::FaultBench()
{
    bus = testbed.addBus(1);
    QObject::connect(&engine, &HandleUpgrade::ProgressValue, [this](int value) { progress.append(value); });
    {
        DebugLog quiet;
        // The scoped log keeps the loading messages out of any run's captured log.
        imageLoaded = engine.loadFirmware();
    }
    firmware = bundledImage();
    // The bundled image must fill the simulated flash exactly for the flash comparison to mean
    // anything.
    imageLoaded = imageLoaded && firmware.size() == SimBootloader::FlashSize;

    // The class is referenced so its signals are registered before the lookup; without that the
    // lookup could find no handle-ioctl signal.
    gpointer type = g_type_class_ref(umockdev_ioctl_base_get_type());
    signalId = g_signal_lookup("handle-ioctl", umockdev_ioctl_base_get_type());
    if (signalId != 0)
        hookId = g_signal_add_emission_hook(signalId, 0, countFeatureCall, &watch, nullptr);
    g_type_class_unref(type);
    hookInstalled = hookId != 0;
}

FaultBench::~FaultBench()
{
    // Removing a hook that was never added is avoided by checking the flag.
    if (hookInstalled)
        g_signal_remove_emission_hook(signalId, hookId);
}

Run::Outcome FaultBench::run(Run::Fault fault, int position, int offset)
{
    using namespace Run;
    Outcome got;
    // Counted before the device exists; the device and plug live in the inner scope so they are
    // gone before the files are counted again.
    got.filesBefore = openFiles();
    {
        SimBootloader device;
        SimUsbHid plug(testbed, device, SimBootloader::usbDescription());
        // Each fault is armed before the device is plugged in, so it applies from the first
        // exchange.
        switch (fault) {
        case Fault::None:
            break;
        case Fault::RefuseSend:
            device.refuseSend(sendOrdinal(position));
            break;
        case Fault::FailRead:
            device.failRequest(readOrdinal(position));
            break;
        case Fault::Vanish:
            device.vanishAt(position);
            break;
        case Fault::Corrupt:
            device.corruptBlock(position, offset);
            break;
        }
        plug.plugIn(bus, 1);
        watch.calls = 0;
        // Counting starts only now and stops when the handler is cleared below, so ioctls outside
        // the search are not counted.
        watch.handler = device.handler();
        progress.clear();
        {
            DebugLog log;
            // Every run finds the device at once; a count that reached the
            // time-out would open a box and wait for a click.
            searchCount = 0;
            engine.searchDevice();
            got.log = log.lines();
        }
        watch.handler = nullptr;

        got.progress = progress;
        got.nodeCalls = watch.calls;
        got.wire = device.exchanges();
        got.recorded = got.wire.size();
        for (const SimHidExchange &exchange : qAsConst(got.wire)) {
            // Reports shorter than two bytes have no command byte and are not counted as closing
            // sends.
            if (exchange.kind == SimHidExchange::SetFeature && exchange.report.size() > 1
                && quint8(exchange.report.at(1)) == CloseCommand)
                ++got.closingSends;
        }
        got.handlesAfterRun = device.openHandles();
        got.flashMatches = device.flash() == firmware;
    }
    // Compared against the count before the run, so the settled count can wait for descriptors
    // that close late.
    got.filesAfter = openFilesSettled(got.filesBefore);
    return got;
}

QString FaultBench::warmUp()
{
    // What the first run sets up lasts as long as the process (hidapi's
    // state, the event descriptors of GLib's and umockdev's threads, some
    // created a moment late): its descriptors are not compared.
    Run::Outcome got = run(Run::Fault::None, 0);
    // Making the counts equal removes the descriptor comparison from mismatch for this run only.
    got.filesAfter = got.filesBefore;
    const QString wrong = Run::mismatch(Run::expected(Run::Fault::None, 0), got);
    return wrong.isEmpty() ? wrong : QStringLiteral("warm-up: ") + wrong;
}

QString FaultBench::check(Run::Fault fault, int position, int offset)
{
    const QString wrong = Run::mismatch(Run::expected(fault, position), run(fault, position, offset));
    // An empty string means the run matched; otherwise the fault is named before the differences.
    return wrong.isEmpty() ? wrong : Run::describe(fault, position, offset) + QStringLiteral(": ") + wrong;
}
