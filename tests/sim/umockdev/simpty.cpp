// SPDX-License-Identifier: MIT
#include "simpty.h"

#include <QMutexLocker>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The child that holds a pty as its session's terminal, until the other
// end of link closes. Only calls that take no lock: the child of a
// threaded process, under umockdev's preload. The hang-up's SIGHUP is
// ignored (not left to handlers inherited from the test).
[[noreturn]] void holdAsTerminal(int slave, int link)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, nullptr);
    ::sigaction(SIGCONT, &ignore, nullptr);
    const bool held = ::syscall(SYS_setsid) >= 0 && ::syscall(SYS_ioctl, slave, TIOCSCTTY, 0) == 0;
    // Nothing of the parent's stays open here (its ptys' masters least of
    // all: a hang-up must come when the parent closes one).
    if (link != 0)
        ::syscall(SYS_dup2, link, 0);
    ::syscall(SYS_close_range, 1, ~0U, 0);
    const char ready = held ? 'y' : 'n';
    ::syscall(SYS_write, 0, &ready, 1);
    char end;
    while (::syscall(SYS_read, 0, &end, 1) < 0 && errno == EINTR) {
    }
    ::syscall(SYS_exit_group, 0);
    for (;;) {
    }
}

} // namespace

SimPty::SimPty()
{
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    if (!holdTerminal()) {
        ::close(master);
        ::close(slave);
        master = slave = -1;
        return;
    }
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
    releaseTerminal();
}

bool SimPty::holdTerminal()
{
    // A hidraw node never becomes anyone's terminal; a pty becomes the
    // terminal of the first process that opens it while leading a session
    // without one (Wine's device host, winedevice.exe, does: it reads the
    // nodes), and hanging the pty up then kills that process with SIGHUP.
    // So the pty is made the terminal of a session of its own first: a
    // child that holds it while the pty lives. A terminal belongs to one
    // session only.
    int link[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0)
        holdAsTerminal(slave, link[1]);
    ::close(link[1]);
    if (child < 0) {
        ::close(link[0]);
        return false;
    }
    keeper = child;
    keeperLink = link[0];
    char ready = 0;
    ssize_t got;
    do {
        got = ::read(keeperLink, &ready, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1 && ready == 'y')
        return true;
    releaseTerminal();
    return false;
}

void SimPty::releaseTerminal()
{
    if (keeperLink >= 0)
        ::close(keeperLink);
    keeperLink = -1;
    if (keeper > 0) {
        while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    keeper = -1;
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
