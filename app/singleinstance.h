// SPDX-License-Identifier: MIT
#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QString>
#include <QtGlobal>

// A per-user lock named by a key, held by the kernel for this process, so it
// goes when the holder exits in any way, a crash or a kill included: a dead
// instance never locks users out. On Linux an flock() on a file in the
// user's runtime folder (singleinstance_linux.cpp); on Windows a named
// mutex in the user's session (singleinstance_windows.cpp).
class SingleInstance
{
public:
    explicit SingleInstance(const QString &key);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False only when another live process holds the lock. A lock file that
    // cannot be made at all lets the program run unguarded.
    bool acquire();

    // The lock file's path, or the kernel object's name.
    static QString lockPath(const QString &key);

private:
    QString key;
    // The held lock, -1 while none is: a file descriptor, or a handle.
    qintptr lock;
};

#endif // SINGLEINSTANCE_H
