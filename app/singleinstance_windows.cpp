// SPDX-License-Identifier: MIT
#include "singleinstance.h"

#include <windows.h>

SingleInstance::SingleInstance(const QString &key)
    : key(key)
    , lock(-1)
{
}

SingleInstance::~SingleInstance()
{
    if (lock != -1)
        CloseHandle(reinterpret_cast<HANDLE>(lock)); // the last handle: the mutex goes
}

QString SingleInstance::lockPath(const QString &key)
{
    // The user's session namespace: another user's copy is no second instance.
    return QStringLiteral("Local\\") + key;
}

bool SingleInstance::acquire()
{
    if (lock != -1)
        return true;
    const std::wstring name = lockPath(key).toStdWString();
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return true; // no lock to be had: run unguarded
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    lock = reinterpret_cast<qintptr>(mutex);
    return true;
}
