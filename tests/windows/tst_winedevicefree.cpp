// SPDX-License-Identifier: MIT
// The tests that need no device (tests/devicefree), built as Windows
// programs, run under Wine: one row per program the cross build lists.
// QtTest's results go to a file (Wine loses a console program's output
// without a terminal), kept in this build folder (devicefree-results/).

#include "winesession.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr int ProgramLimitMs = 120000;
// What the Windows build must list at least: the image check, the report
// layouts, the walk's records, the HID operations' argument checks.
const QStringList Required{QStringLiteral("update_image"), QStringLiteral("hid_reportdescriptor"),
                           QStringLiteral("detect_hubrecords"), QStringLiteral("hid_arguments")};

QString testsFolder()
{
    return WineSession::windowsBuild() + QStringLiteral("/tests/devicefree");
}

QStringList listed()
{
    QFile list(testsFolder() + QStringLiteral("/devicefree-tests.txt"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class WineDeviceFreeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void program_data();
    void program();

private:
    WineSession wine;
    QString results;
};

void WineDeviceFreeTest::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    const QStringList names = listed();
    for (const QString &name : Required)
        QVERIFY2(names.contains(name), qPrintable(QStringLiteral("%1 does not list %2: run tools/windows/build.sh")
                                                      .arg(testsFolder() + QStringLiteral("/devicefree-tests.txt"), name)));
    QVERIFY2(wine.create(), qPrintable(wine.lastError()));
    QVERIFY2(wine.useWindowsBuild(), qPrintable(wine.lastError()));
    results = QStringLiteral(RESULTS_DIR);
    QDir(results).removeRecursively();
    QDir().mkpath(results);
}

void WineDeviceFreeTest::program_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : listed())
        QTest::newRow(qPrintable(name)) << name;
}

void WineDeviceFreeTest::program()
{
    QFETCH(QString, name);
    const QString output = results + '/' + name + QStringLiteral(".txt");
    const int exitCode = wine.run(testsFolder() + '/' + name + QStringLiteral(".exe"),
                                  {QStringLiteral("-o"), WineSession::windowsPath(output) + QStringLiteral(",txt")},
                                  ProgramLimitMs);
    QFile file(output);
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).remove('\r')
                                                        : QStringLiteral("(no results: %1)").arg(wine.lastError());
    QStringList failures;
    for (const QString &line : text.split('\n'))
        if (line.startsWith(QLatin1String("FAIL!")) || line.startsWith(QLatin1String("   Loc:"))
            || line.startsWith(QLatin1String("   Actual")) || line.startsWith(QLatin1String("   Expected")))
            failures << line;
    const QRegularExpressionMatch totals =
        QRegularExpression(QStringLiteral("Totals: (\\d+) passed, (\\d+) failed")).match(text);
    const QString context = QStringLiteral("%1 ended with %2:\n%3").arg(name).arg(exitCode).arg(
        failures.isEmpty() ? text.right(2000) : failures.join('\n'));
    QVERIFY2(exitCode == 0, qPrintable(context));
    QVERIFY2(totals.hasMatch(), qPrintable(context));
    QVERIFY2(totals.captured(2).toInt() == 0 && totals.captured(1).toInt() > 2, qPrintable(context));
    qInfo("%s: %s passed", qPrintable(name), qPrintable(totals.captured(1)));
}

QTEST_GUILESS_MAIN(WineDeviceFreeTest)
#include "tst_winedevicefree.moc"
