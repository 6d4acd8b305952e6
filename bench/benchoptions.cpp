// SPDX-License-Identifier: MIT
#include "benchoptions.h"

#include <QCommandLineOption>

BenchOptions::BenchOptions(const QString &description)
{
    parser.setApplicationDescription(description);
    parser.addHelpOption();
}

void BenchOptions::addCount(const QString &name, const QString &help, int fallback)
{
    // The fallback goes in as decimal text, e.g. 5 becomes "5", shown as "n" in the help.
    addValue(name, help, QStringLiteral("n"), QString::number(fallback));
}

void BenchOptions::addValue(const QString &name, const QString &help, const QString &valueName,
                            const QString &fallback)
{
    // With a fallback the help reads e.g. "Runs (default 5)."; an empty fallback leaves the
    // default out.
    const QString text = fallback.isEmpty() ? help + QLatin1Char('.')
                                            : QStringLiteral("%1 (default %2).").arg(help, fallback);
    parser.addOption(QCommandLineOption(name, text, valueName, fallback));
}

void BenchOptions::process(const QCoreApplication &app)
{
    parser.process(app);
}

int BenchOptions::count(const QString &name) const
{
    // toInt() gives 0 for text that is not a number, so that, zero and negatives all become 1.
    return qMax(1, parser.value(name).toInt());
}

QString BenchOptions::value(const QString &name) const
{
    return parser.value(name);
}
