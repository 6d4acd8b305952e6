// SPDX-License-Identifier: MIT
#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QString>

// A per-user lock named by a key. The lock is an flock() on a file in the
// user's runtime folder, so the kernel drops it when the holder exits in any
// way, a crash or kill -9 included: a dead instance never locks users out.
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

    static QString lockPath(const QString &key);

private:
    QString key;
    int fd;
};

#endif // SINGLEINSTANCE_H
