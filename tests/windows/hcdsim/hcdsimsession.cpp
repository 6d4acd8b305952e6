// SPDX-License-Identifier: MIT
#include "hcdsimsession.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The limit passed to wine.wait for each program; a failure message gives it in whole seconds,
// here 60.
constexpr int ProgramLimitMs = 60000;
// Windows paths inside the prefix: hostPath turns them into files on this machine, and the driver
// gets them as NT paths through its service key.
const QString TableFile = QStringLiteral("C:\\hcdsim\\table.txt");
const QString LogFile = QStringLiteral("C:\\hcdsim\\log.txt");

// A registry file's string: backslashes and quotes escaped.
QString regString(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled before quotes are escaped, or the backslash added before each quote
    // would be doubled too; C:\a"b becomes "C:\\a\"b".
    escaped.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    return '"' + escaped + '"';
}

// "\??\" before a DOS path: how a driver names a file.
QString ntPath(const QString &dosPath)
{
    return QStringLiteral("\\??\\") + dosPath;
}

} // namespace

QString HcdSimSession::programsDir()
{
    return QStringLiteral(VORLANE_HCDSIM_PROGRAMS);
}

bool HcdSimSession::create(const QString &table)
{
    // Nothing is written unless the prefix exists; its own error text is passed on.
    if (!wine.create()) {
        error = wine.lastError();
        return false;
    }
    const QString tablePath = wine.hostPath(TableFile);
    // The table's folder may not exist yet in a new prefix.
    QDir().mkpath(QFileInfo(tablePath).absolutePath());
    QFile tableFile(tablePath);
    if (!tableFile.open(QIODevice::WriteOnly) || tableFile.write(table.toUtf8()) < 0) {
        error = QStringLiteral("cannot write %1").arg(tablePath);
        return false;
    }
    tableFile.close();

    // A service key written into the registry file before Wine first
    // starts: a kernel driver, started with Wine.
    const QString driver = WineSession::windowsPath(programsDir() + QStringLiteral("/hcdsim.sys"));
    // Section names in a registry file double their backslashes, and the values go through
    // regString, so each path ends up with doubled backslashes as well.
    const QString key = QStringLiteral("\n[System\\\\CurrentControlSet\\\\Services\\\\hcdsim] 1797144822\n"
                                       "\"ErrorControl\"=dword:00000001\n"
                                       "\"ImagePath\"=%1\n"
                                       "\"Log\"=%2\n"
                                       "\"Start\"=dword:00000002\n"
                                       "\"Table\"=%3\n"
                                       "\"Type\"=dword:00000001\n")
                            .arg(regString(ntPath(driver)), regString(ntPath(LogFile)), regString(ntPath(TableFile)));
    QFile system(wine.prefix() + QStringLiteral("/system.reg"));
    // Appending adds the service section after what the prefix already holds, leaving the other
    // keys as they are.
    if (!system.open(QIODevice::Append) || system.write(key.toUtf8()) < 0) {
        error = QStringLiteral("cannot add the driver to %1").arg(system.fileName());
        return false;
    }
    return true;
}

QByteArray HcdSimSession::run(const QString &program, const QStringList &arguments)
{
    QProcess *process = wine.start(programsDir() + '/' + program + QStringLiteral(".exe"), arguments);
    // On a time-out nothing is read from the process, and the null array marks the failure.
    if (!wine.wait(process, ProgramLimitMs)) {
        error = QStringLiteral("%1 did not end within %2 s").arg(program).arg(ProgramLimitMs / 1000);
        return QByteArray();
    }
    // Line ends become "\n" so callers can compare the output with plain text.
    const QByteArray output = process->readAllStandardOutput().replace("\r\n", "\n");
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        // Only the last 2000 bytes of standard error are kept, which keeps the message short.
        error = QStringLiteral("%1 ended with %2: %3 %4")
                    .arg(program)
                    .arg(process->exitCode())
                    .arg(QString::fromLocal8Bit(output), QString::fromLocal8Bit(process->readAllStandardError().right(2000)));
        return QByteArray();
    }
    // A program that succeeded but printed nothing gets an empty, non-null array, so null still
    // means only failure.
    return output.isNull() ? QByteArray("") : output;
}

QString HcdSimSession::logFile() const
{
    return wine.hostPath(LogFile);
}

QStringList HcdSimSession::log() const
{
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing log gives an empty list. SkipEmptyParts drops the empty piece after the final
    // newline.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString HcdSimSession::logText() const
{
    return QStringLiteral("driver log:\n") + log().join('\n');
}

namespace HcdLog {

QStringList before(const QStringList &log, const QString &mark)
{
    // Only the first matching line counts: mark "probe-end" finds "mark probe-end", and the lines
    // before it are returned.
    const int at = log.indexOf(QStringLiteral("mark ") + mark);
    return at < 0 ? log : QStringList(log.mid(0, at));
}

QStringList steps(const QStringList &log)
{
    // "open HUB #3" becomes "open HUB", and "HUB #3 node-information in=76 ..." becomes "HUB
    // node-information in=76 ...". Cleanup lines are kept.
    static const QRegularExpression handle(QStringLiteral(" #\\d+"));
    QStringList steps;
    for (const QString &line : log) {
        if (line == QLatin1String("ready") || line.startsWith(QLatin1String("mark ")))
            continue;
        steps << QString(line).remove(handle);
    }
    return steps;
}

QStringList stringRequests(const QStringList &log)
{
    // Only descriptor lines that carry a port match: "ROOT #4 descriptor port=2 setup=..." gives
    // "ROOT port=2".
    static const QRegularExpression request(QStringLiteral("^(\\S+) #\\d+ descriptor (port=\\d+) "));
    QStringList requests;
    for (const QString &line : log) {
        const QRegularExpressionMatch match = request.match(line);
        if (match.hasMatch())
            requests << match.captured(1) + ' ' + match.captured(2);
    }
    return requests;
}

QStringList openHandles(const QStringList &log)
{
    // Cleanup lines do not match, so only a close removes an entry. removeOne drops the first
    // equal entry, and a close with no open before it changes nothing.
    static const QRegularExpression event(QStringLiteral("^(open|close) (\\S+ #\\d+)$"));
    QStringList open;
    for (const QString &line : log) {
        const QRegularExpressionMatch match = event.match(line);
        if (!match.hasMatch())
            continue;
        if (match.captured(1) == QLatin1String("open"))
            open << match.captured(2);
        else
            open.removeOne(match.captured(2));
    }
    return open;
}

} // namespace HcdLog
