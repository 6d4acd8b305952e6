// SPDX-License-Identifier: MIT
#include "winesession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace {

const QString Wine = QStringLiteral("/usr/lib/wine/wine64");
const QString WineServer = QStringLiteral("/usr/lib/wine/wineserver");
// The template script may take up to 300 s. Copies and wineserver calls get 30 s.
constexpr int TemplateLimitMs = 300000;
constexpr int ToolLimitMs = 30000;
// A run folder last modified more than 21600 s (six hours) ago is taken as abandoned.
constexpr qint64 StaleRunSeconds = 6 * 3600;

QString cacheDir()
{
    // VORLANE_CACHE_DIR when set, else /var/cache/vorlane, always with "/wine" appended.
    const QByteArray dir = qgetenv("VORLANE_CACHE_DIR");
    return QString::fromLocal8Bit(dir.isEmpty() ? QByteArray("/var/cache/vorlane") : dir) + QStringLiteral("/wine");
}

} // namespace

WineSession::WineSession() = default;

WineSession::~WineSession()
{
    end();
}

// Runs a host tool with LD_PRELOAD removed. When output is wanted, standard output is captured
// apart from standard error; otherwise standard error goes to this process's own.
bool WineSession::runTool(const QStringList &command, int timeoutMs, QByteArray *output)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tools of our own (cp, the template script) see the real machine.
    env.remove(QStringLiteral("LD_PRELOAD"));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    tool.start(command.first(), command.mid(1));
    // On timeout the tool is killed and given up to 5 s to go. The message gives whole seconds, so
    // 30000 ms reads "30 s".
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(5000);
        error = QStringLiteral("%1 did not finish within %2 s").arg(command.join(' ')).arg(timeoutMs / 1000);
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        error = QStringLiteral("%1 failed: %2").arg(command.join(' '), QString::fromLocal8Bit(tool.readAllStandardError()));
        return false;
    }
    return true;
}

bool WineSession::create()
{
    // Any previous session's programs, server and prefix are ended first.
    end();
    QByteArray made;
    if (!runTool({QStringLiteral("bash"), QStringLiteral(VORLANE_WINE_TEMPLATE)}, TemplateLimitMs, &made))
        return false;
    // The template folder is the last line of the script's trimmed output, so
    // "making...\n/x/tpl\n" gives "/x/tpl".
    const QString templateDir = QString::fromLocal8Bit(made).trimmed().section('\n', -1);
    if (!QFileInfo::exists(templateDir + QStringLiteral("/system.reg"))) {
        error = QStringLiteral("no Wine template at '%1'").arg(templateDir);
        return false;
    }

    // Hard links need the copy on the template's file system.
    const QString runs = cacheDir() + QStringLiteral("/runs");
    QDir().mkpath(runs);
    // What a session killed from outside left (no test runs for hours).
    for (const QFileInfo &old : QDir(runs).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (old.lastModified().secsTo(QDateTime::currentDateTime()) > StaleRunSeconds)
            QDir(old.absoluteFilePath()).removeRecursively();
    // mkdtemp replaces the six X's in place and creates the folder, giving a unique name.
    QByteArray dir = (runs + QStringLiteral("/prefix.XXXXXX")).toLocal8Bit();
    if (!mkdtemp(dir.data())) {
        error = QStringLiteral("cannot make a folder in %1").arg(runs);
        return false;
    }
    prefixDir = QString::fromLocal8Bit(dir);
    // The new folder is removed at once because cp copies into an existing folder as a subfolder.
    // Without it, cp -al makes prefixDir itself the hard-linked copy.
    QDir(prefixDir).removeRecursively();
    if (!runTool({QStringLiteral("cp"), QStringLiteral("-al"), templateDir, prefixDir}, ToolLimitMs))
        return false;
    // Wine rewrites its registry files in place: each session its own.
    for (const QString &reg : QDir(templateDir).entryList({QStringLiteral("*.reg")}, QDir::Files)) {
        const QString copy = prefixDir + '/' + reg;
        QFile::remove(copy);
        if (!QFile::copy(templateDir + '/' + reg, copy)) {
            error = QStringLiteral("cannot copy %1").arg(reg);
            return false;
        }
    }
    return true;
}

QString WineSession::windowsBuild()
{
    return QString::fromLocal8Bit(qgetenv("VORLANE_WINDOWS_BUILD"));
}

// Reads deps.env as KEY=value lines and adds the bin folder of the Qt and dependency prefixes,
// then the compiler's runtime folders, all as Z: paths.
bool WineSession::useWindowsBuild()
{
    const QString build = windowsBuild();
    QFile deps(build + QStringLiteral("/deps.env"));
    if (build.isEmpty() || !deps.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no Windows build at '%1' (VORLANE_WINDOWS_BUILD): run tools/windows/build.sh").arg(build);
        return false;
    }
    QStringList paths;
    for (const QByteArray &line : deps.readAll().split('\n')) {
        // Everything after the first '=', computed for every line but used only for the two keys.
        const QString value = QString::fromLocal8Bit(line.mid(line.indexOf('=') + 1)).trimmed();
        if (line.startsWith("VORLANE_WIN_QT=") || line.startsWith("VORLANE_WIN_DEPS="))
            paths << windowsPath(value + QStringLiteral("/bin"));
        // Qt's plugins for programs that are not in a folder of their own
        // with platforms/ beside them (Wine passes WINEQT_* as QT_*).
        if (line.startsWith("VORLANE_WIN_QT="))
            setVariable(QStringLiteral("WINEQT_PLUGIN_PATH"), windowsPath(value + QStringLiteral("/plugins")));
    }
    const QString runtime = QString::fromLocal8Bit(qgetenv("VORLANE_MINGW_RUNTIME"));
    // Exactly two bin folders are needed, so a deps.env missing a key or repeating one is refused.
    if (paths.size() != 2 || runtime.isEmpty()) {
        error = QStringLiteral("%1 or VORLANE_MINGW_RUNTIME ('%2') does not say where the DLLs are").arg(deps.fileName(), runtime);
        return false;
    }
    // "/a:/b" adds Z:\a and Z:\b after the two bin folders, and the list is joined with ';' as
    // Wine expects.
    for (const QString &dir : runtime.split(':', Qt::SkipEmptyParts))
        paths << windowsPath(dir);
    setVariable(QStringLiteral("WINEPATH"), paths.join(';'));
    return true;
}

// Starts from this process's environment. WINEDEBUG is set to -all only when the caller has not
// set it, Wayland is hidden so X is used, and extra goes in last so setVariable overrides any
// value set here.
QProcessEnvironment WineSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefixDir);
    if (!env.contains(QStringLiteral("WINEDEBUG")))
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (displayName.isEmpty())
        env.remove(QStringLiteral("DISPLAY"));
    else
        env.insert(QStringLiteral("DISPLAY"), displayName);
    env.insert(extra);
    return env;
}

// Variables for this program alone override the session's environment. The process goes into
// processes, so the returned pointer stays valid until end().
QProcess *WineSession::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &variables)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    env.insert(variables);
    process->setProcessEnvironment(env);
    // A path: run in its folder; a bare name is one of Wine's own (reg).
    if (program.contains('/'))
        process->setWorkingDirectory(QFileInfo(program).absolutePath());
    process->start(Wine, QStringList{program} + arguments);
    processes.push_back(std::move(process));
    return processes.back().get();
}

bool WineSession::wait(QProcess *process, int timeoutMs)
{
    // A program that has already ended counts as ended in time.
    if (process->state() == QProcess::NotRunning)
        return true;
    if (process->waitForFinished(timeoutMs))
        return true;
    process->kill();
    process->waitForFinished(5000);
    return false;
}

// Gives -1 when the program does not start within 10 s, outlives the limit (and is killed) or
// crashes, with the reason in error.
int WineSession::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess *process = start(program, arguments);
    if (!process->waitForStarted(10000)) {
        error = QStringLiteral("cannot start %1: %2").arg(program, process->errorString());
        return -1;
    }
    if (!wait(process, timeoutMs)) {
        error = QStringLiteral("%1 did not end within %2 s").arg(program).arg(timeoutMs / 1000);
        return -1;
    }
    if (process->exitStatus() != QProcess::NormalExit) {
        error = QStringLiteral("%1 crashed").arg(program);
        return -1;
    }
    return process->exitCode();
}

QString WineSession::hostPath(const QString &windowsPath) const
{
    QString path = windowsPath;
    path.replace('\\', '/');
    if (path.size() >= 2 && path.at(1) == ':' && path.at(0).toUpper() == 'C')
        return prefixDir + QStringLiteral("/drive_c") + path.mid(2);
    return QString();
}

// A relative path is first made absolute against the current folder, so "/tmp/a" becomes
// "Z:\tmp\a".
QString WineSession::windowsPath(const QString &hostPath)
{
    QString path = QFileInfo(hostPath).absoluteFilePath();
    path.replace('/', '\\');
    return QStringLiteral("Z:") + path;
}

// Kills the session's programs first, then the prefix's wineserver: -k kills it and -w waits for
// it to go, each under the tool limit. The prefix is then removed and cleared, so a second call
// only clears the empty process list.
void WineSession::end()
{
    for (auto &process : processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    processes.clear();
    if (prefixDir.isEmpty())
        return;
    // The server outlives its last program by a few seconds: end it now,
    // with everything it started (services, winedevice).
    QProcess server;
    QProcessEnvironment env = environment();
    // Same environment as the programs, so the server of this prefix is the one addressed, but
    // without the preload.
    env.remove(QStringLiteral("LD_PRELOAD"));
    server.setProcessEnvironment(env);
    server.start(WineServer, {QStringLiteral("-k")});
    if (!server.waitForFinished(ToolLimitMs))
        server.kill();
    server.waitForFinished(5000);
    server.start(WineServer, {QStringLiteral("-w")});
    if (!server.waitForFinished(ToolLimitMs))
        server.kill();
    server.waitForFinished(5000);
    QDir(prefixDir).removeRecursively();
    prefixDir.clear();
}
