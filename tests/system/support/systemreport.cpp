// SPDX-License-Identifier: MIT
#include "systemreport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

// A tab or a line break would split the line.
QString oneField(QString text)
{
    // Each tab, carriage return or line feed becomes a space in place, and the ends are then
    // trimmed, so "a\tb\n" yields "a b".
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

} // namespace

namespace SystemReport {

void record(const QString &name, bool passed, double seconds, const QString &message)
{
    // Seconds are written with one decimal, so 1.234 s appears as 1.2. Name and message pass
    // through oneField, so each record stays one line of exactly four tab-separated fields.
    const QString line = QStringLiteral("%1\t%2\t%3\t%4\n")
                             .arg(oneField(name), passed ? QStringLiteral("pass") : QStringLiteral("fail"))
                             .arg(seconds, 0, 'f', 1)
                             .arg(oneField(message));
    const QString path = qEnvironmentVariable("VORLANE_SYSTEM_REPORT");
    QFile file(path);
    // When the variable is unset or the file will not open, the line goes to standard error
    // prefixed with "report: ". Append mode keeps the lines already in the file.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fputs(qPrintable(QStringLiteral("report: ") + line), stderr);
        return;
    }
    file.write(line.toUtf8());
}

QString artifactsDir()
{
    QString dir = qEnvironmentVariable("VORLANE_SYSTEM_ARTIFACTS");
    // Without the variable, the folder is the executable's name plus -artifacts, inside the system
    // temporary folder. mkpath creates it if needed, and the path is returned either way.
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral("-artifacts"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace SystemReport

void SystemCaseClock::finish(const QString &message)
{
    QString name = prefix + QLatin1Char('/') + QLatin1String(QTest::currentTestFunction());
    // A data-driven row adds ":TAG" to the name. A null or empty tag leaves the plain
    // PREFIX/FUNCTION name.
    if (QTest::currentDataTag() && *QTest::currentDataTag())
        name += QLatin1Char(':') + QLatin1String(QTest::currentDataTag());
    const bool failed = QTest::currentTestFailed();
    QString text = message;
    // A failure without a message points at the program's log, such as logs/tst_guestmachine.log.
    // The elapsed milliseconds are divided by 1000 to give seconds.
    if (failed && text.isEmpty())
        text = QStringLiteral("see logs/%1.log").arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    SystemReport::record(name, !failed, clock.elapsed() / 1000.0, text);
}
