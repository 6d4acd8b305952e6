// SPDX-License-Identifier: MIT
#ifndef SIMFSIDENTITY_H
#define SIMFSIDENTITY_H

// The simulated machine changes its /sys and /dev as the process itself,
// also on a thread that a test has opening files as another user
// (setfsuid(), per thread), the way the kernel makes and removes nodes
// whoever the program runs as. A new pty's owner is taken from here, too.

#include <sys/fsuid.h>
#include <unistd.h>

class SimFsIdentity
{
public:
    SimFsIdentity()
        : previousGid(setfsgid(getegid()))
        , previousUid(setfsuid(geteuid()))
    {
    }
    ~SimFsIdentity()
    {
        setfsuid(previousUid);
        setfsgid(previousGid);
    }
    SimFsIdentity(const SimFsIdentity &) = delete;
    SimFsIdentity &operator=(const SimFsIdentity &) = delete;

private:
    const int previousGid;
    const int previousUid;
};

#endif // SIMFSIDENTITY_H
