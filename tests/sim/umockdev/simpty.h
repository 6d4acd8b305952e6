// SPDX-License-Identifier: MIT
#ifndef SIMPTY_H
#define SIMPTY_H

// The file behind a simulated hidraw node: a raw pseudo-terminal. umockdev
// passes read() and ioctl() on the node to our handler, but poll() reaches
// the real file. A pty makes poll() behave as on a real hidraw node: it
// reports input only while a report waits (one byte in the pty per waiting
// report), and a hang-up once the device is gone. A plain file would be
// readable at once, and a read that ought to wait would return at once.
//
// The node has the pty's device number, not hidraw's: umockdev 0.17 does not
// wrap fstat(), and hidapi looks its open device up in sysfs by the number
// that fstat() gives (hid_get_device_info()).
//
// A hidraw node is no terminal: no process that opens the node takes the
// pty for its controlling terminal (a child of ours holds it as the
// terminal of a session of its own), so no hang-up sends anyone SIGHUP.
//
// Thread-safe: the test raises, the handler lowers on umockdev's thread.

#include <QMutex>
#include <QString>

#include <sys/types.h>

class SimPty
{
public:
    SimPty();
    ~SimPty();
    SimPty(const SimPty &) = delete;
    SimPty &operator=(const SimPty &) = delete;

    bool isValid() const { return slavePath.size() > 0; }
    // The node's target, e.g. "/dev/pts/3", and its device number.
    QString path() const { return slavePath; }
    dev_t deviceNumber() const { return number; }

    // One more report waits: poll() on the node reports input.
    void raise();
    // One report was taken. False when none was waiting.
    bool lower();
    // The device is gone: poll() on the node reports a hang-up from now on.
    void hangUp();

private:
    bool holdTerminal();
    void releaseTerminal();

    mutable QMutex mutex;
    int master = -1;
    int slave = -1;     // our own end, to take waiting bytes back out
    QString slavePath;
    dev_t number = 0;
    pid_t keeper = -1;      // the session the pty is the terminal of
    int keeperLink = -1;
};

#endif // SIMPTY_H
