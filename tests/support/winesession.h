// SPDX-License-Identifier: MIT
#ifndef WINESESSION_H
#define WINESESSION_H

// Windows programs run under Wine for a test: a fresh prefix copied from
// the cached template (tests/windows/wine-template.sh) with hard links, its
// registry files copied so that nothing written reaches the template, and
// the prefix's wineserver ended and the copy removed when the session ends.
//
// Wine keeps the environment it starts with for the life of its server, so
// a session that should see the simulated controller must start its first
// program from a process running under umockdev-wrapper (the testbed made
// before): wineserver, services and winedevice.exe inherit the preload.
// Wine drops QT_* variables on the way to a Windows program; set
// WINEQT_* to pass one.
//
// Every wait has a limit; processes still running when the session ends
// are killed.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class WineSession
{
public:
    WineSession();
    ~WineSession();
    WineSession(const WineSession &) = delete;
    WineSession &operator=(const WineSession &) = delete;

    // Makes the template if the cache has none (the first time on a
    // machine: about half a minute), then the fresh prefix.
    bool create();
    QString prefix() const { return prefixDir; }
    QString lastError() const { return error; }

    // The cross build (tools/windows/build.sh) as the tests are given it:
    // VORLANE_WINDOWS_BUILD.
    static QString windowsBuild();
    // Puts the build's DLLs on Wine's search path (WINEPATH): Qt's and
    // hidapi's and libusb's prefixes from the build's deps.env, and the
    // compiler's runtime (VORLANE_MINGW_RUNTIME, folders separated by
    // colons). False, with the reason,
    // when the build is not there.
    bool useWindowsBuild();

    // An X display for windows (":N"); none by default.
    void setDisplay(const QString &display) { displayName = display; }
    // Extra variables for every program started from now on.
    void setVariable(const QString &name, const QString &value) { extra.insert(name, value); }
    QProcessEnvironment environment() const;

    // Starts a Windows program (a path on this machine, run in its folder,
    // or the name of one of Wine's own, "reg"), its output kept apart per
    // stream, with variables for it alone. Owned by the session.
    QProcess *start(const QString &program, const QStringList &arguments = {},
                    const QProcessEnvironment &variables = QProcessEnvironment());
    // Waits for it to end; false (and the program killed) past the limit.
    bool wait(QProcess *process, int timeoutMs);
    // Runs one to its end: its exit code, or -1 when it did not end in
    // time or did not start.
    int run(const QString &program, const QStringList &arguments, int timeoutMs);

    // C:\... inside the prefix, as a path on this machine.
    QString hostPath(const QString &windowsPath) const;
    // A path on this machine as Windows programs see it (Z:\...).
    static QString windowsPath(const QString &hostPath);

    // Ends every program and the prefix's wineserver, then removes the
    // prefix. Also done by the destructor.
    void end();

private:
    bool runTool(const QStringList &command, int timeoutMs, QByteArray *output = nullptr);

    QString prefixDir;
    QString displayName;
    QProcessEnvironment extra;
    QString error;
    std::vector<std::unique_ptr<QProcess>> processes;
};

#endif // WINESESSION_H
