// SPDX-License-Identifier: MIT
#ifndef WIZARDDRIVER_H
#define WIZARDDRIVER_H

// Walks the updater's wizard on an X display from the outside, as a person
// would, and takes a picture of every step: the connect prompt, the main
// window, the update half way, the success dialog, the three calibration
// pages, the prompt for the next controller, the main window ready again;
// then closes the main window.
//
// Each step waits, with a time limit, for what the previous one should
// bring on screen, and the walk stops with a message saying which step did
// not come. Runs on its own thread: the simulation's handlers and the
// controller's mode switches need the main thread's event loop meanwhile.

#include <QAtomicInt>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

struct XWindow;
class XSession;

struct DriverProbes
{
    // Version reports the updater has read: one per status poll.
    std::function<int()> statusPolls;
    // Feature reports the bootloader has exchanged so far.
    std::function<int()> bootloaderExchanges;
};

class WizardDriver : public QThread
{
    Q_OBJECT

public:
    WizardDriver(const QString &display, const QString &outputDir, const QString &formsDir, DriverProbes probes);
    ~WizardDriver() override;

    // From the main thread when the updater has ended; -1 if it crashed.
    void programEnded(int exitCode);

    bool succeeded() const;
    QString failure() const;
    QStringList screenshots() const;

protected:
    void run() override;

private:
    void walk(XSession &x);
    XWindow waitForWindow(XSession &x, const QString &what, int timeoutMs,
                          const std::function<bool(const XWindow &)> &wanted,
                          const std::function<bool(const XWindow &)> &gone);
    void waitUntil(const QString &what, int timeoutMs, const std::function<bool()> &done);
    void waitForStatusPolls(int count);
    void click(XSession &x, const XWindow &window, const QString &uiFile, const QString &button);
    // Once the window has stopped changing.
    QString shoot(XSession &x, const XWindow &window, const QString &name);
    // Once it shows something other than the picture at previous.
    QString shootChanged(XSession &x, const XWindow &window, const QString &name, const QString &previous);
    void grabInto(XSession &x, const XWindow &window, const QString &path);
    void fail(const QString &message);

    const QString display;
    const QString outputDir;
    const QString formsDir;
    const DriverProbes probes;
    QAtomicInt ended{0};
    QAtomicInt endCode{0};

    mutable QMutex mutex;
    bool ok = false;
    QString failureText;
    QStringList shots;
};

#endif // WIZARDDRIVER_H
