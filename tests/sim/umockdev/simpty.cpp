// SPDX-License-Identifier: MIT
#include "simpty.h"

#include <QMutexLocker>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

SimPty::SimPty()
{
    // hidapi opens the node without O_NOCTTY: in a process that leads its
    // own session and has no terminal (setsid), the pty becomes the
    // controlling terminal, and hanging it up would send SIGHUP.
    if (::getsid(0) == ::getpid())
        std::signal(SIGHUP, SIG_IGN);
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    // Raw both ways: no echo of the bytes we write, no line discipline.
    termios settings;
    if (::tcgetattr(master, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(master, TCSANOW, &settings);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
    struct stat status;
    if (::fstat(slave, &status) != 0) {
        ::close(master);
        ::close(slave);
        master = slave = -1;
        return;
    }
    number = status.st_rdev;
    slavePath = QString::fromLocal8Bit(name);
}

SimPty::~SimPty()
{
    if (master >= 0)
        ::close(master);
    if (slave >= 0)
        ::close(slave);
}

void SimPty::raise()
{
    QMutexLocker lock(&mutex);
    if (master < 0)
        return;
    const char token = 'r';
    ssize_t written;
    do {
        written = ::write(master, &token, 1);
    } while (written < 0 && errno == EINTR);
}

bool SimPty::lower()
{
    QMutexLocker lock(&mutex);
    if (slave < 0 || master < 0)
        return false;
    char token;
    ssize_t got;
    do {
        got = ::read(slave, &token, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
}

void SimPty::hangUp()
{
    QMutexLocker lock(&mutex);
    if (master >= 0) {
        ::close(master);
        master = -1;
    }
}
