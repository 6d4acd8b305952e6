// SPDX-License-Identifier: MIT
#ifndef BENCHOPTIONS_H
#define BENCHOPTIONS_H

#include <QCommandLineParser>
#include <QString>

class QCoreApplication;

// A benchmark's command line: what it does, --help, and its options, each
// with its default in the help.
class BenchOptions
{
public:
    explicit BenchOptions(const QString &description);

    // --name N: a count, at least 1.
    void addCount(const QString &name, const QString &help, int fallback);
    // --name VALUE, the fallback when not given.
    void addValue(const QString &name, const QString &help, const QString &valueName,
                  const QString &fallback = QString());
    // Ends the program on --help or a malformed line.
    void process(const QCoreApplication &app);

    int count(const QString &name) const;
    QString value(const QString &name) const;

private:
    QCommandLineParser parser;
};

#endif // BENCHOPTIONS_H
