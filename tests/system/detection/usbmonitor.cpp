// SPDX-License-Identifier: MIT
#include "usbmonitor.h"

#include <QFileInfo>
#include <QProcess>
#include <QVector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr char AllBuses[] = "/sys/kernel/debug/usb/usbmon/0u";
constexpr int PollMs = 50;

} // namespace

UsbMonitor::~UsbMonitor()
{
    stop();
}

bool UsbMonitor::start()
{
    // Only when the node is missing: debugfs is mounted if needed and usbmon is loaded. Their
    // results are ignored, and the open below reports any failure.
    if (!QFileInfo::exists(QString::fromLatin1(AllBuses))) {
        if (!QFileInfo::exists(QStringLiteral("/sys/kernel/debug/usb")))
            ::mount("debugfs", "/sys/kernel/debug", "debugfs", 0, nullptr);
        QProcess::execute(QStringLiteral("modprobe"), {QStringLiteral("usbmon")});
    }
    // Non-blocking, so a read after the 50 ms poll timeout returns at once and the loop can look
    // at stopping.
    fd = ::open(AllBuses, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = QStringLiteral("cannot open %1: %2").arg(QLatin1String(AllBuses), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    stopping = false;
    reader = std::thread(&UsbMonitor::read, this);
    return true;
}

void UsbMonitor::read()
{
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        pollfd watch{fd, POLLIN, 0};
        ::poll(&watch, 1, PollMs);
        // A read that yields nothing (no data, or an error) falls through to the stop check.
        // Whatever was queued before stop() is read first.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            pending.append(buffer, int(got));
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                std::lock_guard<std::mutex> lock(mutex);
                lines << QString::fromLatin1(pending.left(end));
                // A partial line stays in pending until its newline arrives. Any unterminated text
                // left when the thread returns is dropped.
                pending.remove(0, end + 1);
            }
            continue;
        }
        // Drained: stop once asked.
        if (stopping)
            return;
    }
}

QVector<UsbMonitor::Submission> UsbMonitor::stop()
{
    if (reader.joinable()) {
        // stopping is set before the join because the thread returns only on its next empty read.
        stopping = true;
        reader.join();
    }
    // Closed only after the join, so the reader never uses a closed descriptor.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    QVector<Submission> control;
    std::lock_guard<std::mutex> lock(mutex);
    // "TAG TIME S Ci:1:001:0 s 80 06 03ac 6068 00ff 255 <"
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Keeps only submissions ("S") of control transfers (address starting with 'C') that carry
        // a setup packet ("s"). Fields 5 to 9 are the setup words.
        if (fields.size() < 10 || fields.at(2) != QLatin1String("S") || !fields.at(3).startsWith(QLatin1Char('C'))
            || fields.at(4) != QLatin1String("s"))
            continue;
        const QStringList address = fields.at(3).split(QLatin1Char(':'));
        if (address.size() < 4)
            continue;
        // For "Ci:1:001:0" this gives bus 1, device 1 and setup "80 06 03ac 6068 00ff".
        control.append({address.at(1).toInt(), address.at(2).toInt(), fields.mid(5, 5).join(QLatin1Char(' '))});
    }
    // Cleared, so a second stop(), such as the destructor's, returns nothing.
    lines.clear();
    return control;
}
